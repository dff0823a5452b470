#include "libc_support.h"

#include <errno.h>

int _close_r(struct _reent *r, int)
{
    r->_errno = EBADF;
    return -1;
}

_off_t _lseek_r(struct _reent *r, int, _off_t, int)
{
    r->_errno = EBADF;
    return -1;
}

_ssize_t _read_r(struct _reent *r, int, void *, size_t)
{
    r->_errno = EBADF;
    return -1;
}

_ssize_t _write_r(struct _reent *r, int, const void *, size_t)
{
    r->_errno = EBADF;
    return -1;
}

void *_malloc_r(struct _reent *r, size_t)
{
    r->_errno = ENOMEM;
    return nullptr;
}

void *_realloc_r(struct _reent *r, void *, size_t)
{
    r->_errno = ENOMEM;
    return nullptr;
}

// Only ever handed a null pointer, since nothing is allocated.
void _free_r(struct _reent *, void *)
{
}
