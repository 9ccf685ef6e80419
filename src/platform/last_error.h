// The stand-ins' last error: errno as a Windows code, kept per thread like GetLastError's.
#pragma once

#include "win_serial.h"

// Records errno (or the given value) as the thread's last error, mapped to a Windows code.
void SetLastErrorFromErrno(int error);
