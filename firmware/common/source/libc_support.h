// The system services that the C library asks of the phone, which has no files
// and no heap.
//
// Formatting into and scanning from buffers of fixed size (vsnprintf,
// vsscanf) never touches a file or the allocator, but the library's stream
// and buffer-growing code comes linked with them and refers to both. The
// definitions here, with the library's own declarations below, are those
// references' only targets: every file operation fails with EBADF and every
// allocation with ENOMEM, so there is no heap to run out of and no system
// call to port.
#pragma once

#include <reent.h>
#include <stdlib.h>
