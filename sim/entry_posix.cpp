int winsim_main(int argc, void* argv);

int main(int argc, char** argv) { return winsim_main(argc, argv); }
