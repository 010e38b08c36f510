// Compiled by the layer tests only: includes the header named by PROBE_HEADER, which a library
// may reach only if it lies in that library's layer or below.
#include PROBE_HEADER

int main() { return 0; }
