/*
 * Hands the arguments to runApplication and returns its result as the exit code.
 */
#include "app/AppMain.h"

int main(int argc, char** argv)
{
    return ombrel::runApplication(argc, argv);
}
