// SPDX-License-Identifier: GPL-3.0-or-later
// ormelin: the program's entry point; see app/Startup.h.
#include "app/Startup.h"

int main(int argc, char* argv[])
{
    return RunOrmelin(argc, argv);
}
