/*
 * Starts the program by handing its arguments to run, which never returns.
 */
#include "lib/lib.hpp"

int main(int argc, char** argv) { quillora::lib::run(argc, argv); }
