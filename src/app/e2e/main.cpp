// The end-to-end test build of the application: the production composition
// with the test commands and stand-ins of app/e2e/.
#include "app/composition.h"
#include "app/e2e/test_commands.h"
#include "shell/gtk/run.h"

int main(int argc, char** argv) {
    return zuno::run(argc, argv, [] { return zuno::make_application(zuno::e2e_extension()); });
}
