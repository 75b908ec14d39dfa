// cmd/main.cc - program entry.
int main() { return 0; }
