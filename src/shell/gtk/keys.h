// Inside the shell: the X key symbol of a parsed accelerator's key (0 for none).
#pragma once
#include "shell/shell.h"

namespace qel::shell {
unsigned long accelerator_keysym(const Accelerator& acc);
}
