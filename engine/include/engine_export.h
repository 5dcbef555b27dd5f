/* Linkage of the engine's exported calls: plain C names, visible outside the library. */
#ifndef ENGINE_EXPORT_H
#define ENGINE_EXPORT_H

#ifdef __cplusplus
#define ENGINE_EXTERN_C extern "C"
#else
#define ENGINE_EXTERN_C
#endif

#define ENGINE_API ENGINE_EXTERN_C __attribute__((visibility("default")))

#endif
