/*
 * Hands both arguments to `runApplication`, whose result becomes the process's exit status.
 */
#include "Veltrim_for_Java/VeltrimApp.h"

int main(int argc, char *argv[])
{
    return qora::VeltrimApp::runApplication(argc, argv);
}
