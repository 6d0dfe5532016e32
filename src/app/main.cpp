/*
 * Starts the application with its production composition and no extension.
 */
#include "app/composition.h"
#include "shell/gtk/run.h"

int main(int argc, char** argv) {
    return zuno::run(argc, argv, [] { return zuno::make_application(); });
}
