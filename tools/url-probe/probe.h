// url-probe: a developer tool that shows what this program's URL, pattern and glob code
// make of an input. Each subcommand lives in its own file.
#pragma once

namespace probe {
int parse_main(int argc, char** argv);    // url-probe parse
int pattern_main(int argc, char** argv);  // url-probe pattern [--components] TEXT
int glob_main(int argc, char** argv);     // url-probe glob PATTERN
int host_main(int argc, char** argv);     // url-probe host INPUT
}  // namespace probe
