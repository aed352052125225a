int winsim_main(int argc, void* argv);

// The run-time splits the command line; the quoting tests rely on that split.
int wmain(int argc, wchar_t** argv) { return winsim_main(argc, argv); }
