// SPDX-License-Identifier: GPL-3.0-or-later
// ormelin_firstpaint: the program's own start-up, ending the process once the main window has
// been painted for the first time (for bench_app_startup).
#include "app/Startup.h"
#include "bench/FirstPaint.h"

int main(int argc, char* argv[])
{
    return RunOrmelin(argc, argv, ExitAfterFirstPaint);
}
