#pragma once

// Clang's thread-safety analysis (-Wthread-safety): which lock guards a
// member (GUARDED_BY), which a function needs held (REQUIRES) or must not
// hold (EXCLUDES), and the lock types that take part (CAPABILITY,
// SCOPED_CAPABILITY, ACQUIRE, RELEASE, TRY_ACQUIRE). Clang builds check
// them; with other compilers the macros expand to nothing. The standard
// library's mutexes carry no annotations, so annotated classes lock a
// platform::Mutex (mutex.h).

#if defined(__clang__)
#define KOV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KOV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) KOV_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY KOV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) KOV_THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) KOV_THREAD_ANNOTATION(pt_guarded_by(lock))
#define REQUIRES(...) KOV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) KOV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) KOV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KOV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KOV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) KOV_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KOV_THREAD_ANNOTATION(no_thread_safety_analysis)
