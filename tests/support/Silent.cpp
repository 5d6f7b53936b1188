// A program that exits 0 and prints nothing, as one does that Wine cannot start: the Wine
// runner must not count it as passed.
int main() { return 0; }
