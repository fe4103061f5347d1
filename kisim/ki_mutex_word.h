// What the thread that holds a core mutex can learn of the other threads
// that want it. Those that ask through Core::lock_from_outside say so; a
// host that calls pthread_mutex_lock on get_core_mutex says nothing, and is
// seen only in the C library's word of the mutex. With glibc that word is 0
// when the mutex is free, 1 when it is held, and 2 when it is held and a
// thread may sleep on it: a thread that finds the mutex held stores 2 before
// it sleeps (and keeps 2 when it takes the mutex after sleeping, since it
// cannot tell whether others still sleep). Elsewhere the word is unknown,
// and no blocked thread is seen.
#pragma once

#include <pthread.h>

#include <mutex>

// The word to watch, read with __atomic_load_n; a word that stays 0 where
// the C library keeps it unknown.
inline const int* mutex_word(std::mutex& m)
{
#if defined(__GLIBC__)
    return &m.native_handle()->__data.__lock;
#else
    (void)m;
    static const int unknown = 0;
    return &unknown;
#endif
}

// Whether a thread may sleep on the mutex that the caller holds.
inline bool mutex_word_has_sleepers(const int* word)
{
    return __atomic_load_n(word, __ATOMIC_RELAXED) > 1;
}

// Whether the mutex is held (by any thread).
inline bool mutex_word_held(const int* word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE) != 0;
}
