// Velmora run cycle: start-up, the program/REPL loop and the wait loop.
// Until the supervisor lands this brings the simulated board up and reports that it is alive.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::printf("Velmora on the simulated FRDM-MCXN947\n");
    return 0;
}
