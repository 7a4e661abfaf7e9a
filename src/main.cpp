// Process entry point. The start-up sequence lands here with the foundation work.
int main() { return 0; }
