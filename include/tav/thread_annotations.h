// Lock annotations that Clang checks with -Wthread-safety: a member declared
// GUARDED_BY(mutex_) and read without mutex_ held, or a function declared
// REQUIRES(mutex_) and called without it, fails the build instead of waiting to
// be found as a race. Other compilers see nothing (the macros are empty), so
// the annotations cost no portability.
//
// A lock type is a CAPABILITY with ACQUIRE and RELEASE on its lock functions;
// a holder that locks for its own lifetime is a SCOPED_CAPABILITY. The
// standard mutexes carry no annotations, which is why lock-protected state uses
// the annotated types of tav/platform/mutex.h.
//
// The analysis looks at one function at a time: it does not follow a lambda
// into the lock its caller holds, and it does not model a lock entered twice by
// one thread. Code it cannot follow is marked NO_THREAD_SAFETY_ANALYSIS, with
// the reason beside it.
#pragma once

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(guarded_by)
#define TAV_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef TAV_THREAD_ANNOTATION
#define TAV_THREAD_ANNOTATION(x)
#endif

// On a class: its objects are locks; `x` is the kind, "mutex" (the name Clang knows).
#define CAPABILITY(x) TAV_THREAD_ANNOTATION(capability(x))
// On a class: its objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY TAV_THREAD_ANNOTATION(scoped_lockable)

// On a member: reading it needs the lock held (shared at least), writing it
// needs the lock held exclusively.
#define GUARDED_BY(x) TAV_THREAD_ANNOTATION(guarded_by(x))
// On a pointer member: the same for what it points to (the pointer itself is free).
#define PT_GUARDED_BY(x) TAV_THREAD_ANNOTATION(pt_guarded_by(x))

// On a function: the caller holds the lock(s) exclusively / at least shared.
#define REQUIRES(...) TAV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TAV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// On a function: the caller must not hold the lock(s); the function takes them.
#define EXCLUDES(...) TAV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On a function: it takes / gives back the lock(s) (with no argument: the
// object's own lock), exclusively or shared.
#define ACQUIRE(...) TAV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TAV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TAV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// On a function: it takes the lock(s) when it returns the first argument.
#define TRY_ACQUIRE(...) TAV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// On a function: it returns (a reference to) the lock `x`.
#define RETURN_CAPABILITY(x) TAV_THREAD_ANNOTATION(lock_returned(x))

// On a function: not analysed. Only where the analysis cannot follow the code,
// with the reason written beside it.
#define NO_THREAD_SAFETY_ANALYSIS TAV_THREAD_ANNOTATION(no_thread_safety_analysis)
