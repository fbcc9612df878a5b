#include "app/run_flow.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platformExit(runMoltrabeck(argc, argv));
}
