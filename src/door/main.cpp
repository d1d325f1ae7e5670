// Placeholder entry point until the program lands.
int main() { return 0; }
