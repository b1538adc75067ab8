// Inside the shell: the virtual key of a parsed accelerator's key (0 for none).
#pragma once
#include <windows.h>

#include "shell/shell.h"

namespace qel::shell {
UINT accelerator_virtual_key(const Accelerator& acc);
}
