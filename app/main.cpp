#include "app/run_flow.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platformOpenStandardHandles();
    platformExit(runMoltrabeck(argc, argv));
}
