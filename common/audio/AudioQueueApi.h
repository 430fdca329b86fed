#ifndef VG_AUDIO_QUEUE_API_H
#define VG_AUDIO_QUEUE_API_H
/*
 * The audio sink a device driver fills: the recorder hands a driver's StartAudio a pointer to
 * one of these. It is a plain C record of function pointers and a context, so the driver never
 * depends on the recorder's C++ object layout; the functions run the recorder's own queue code.
 *
 * Contract:
 *  - The record and its context stay valid from StartAudio until StopAudio has returned.
 *  - Put copies the bytes (the caller keeps its buffer); it returns 1 when the block was
 *    accepted and 0 when the queue refused it (full, or larger than the queue takes at once:
 *    VG_AUDIO_MAX_BLOCK bytes). A refused block is simply dropped by the producer.
 *  - SetCodec / SetChunkSize announce the stream's codec identifier (VG_AUDIO_CODEC_*) and the
 *    number of bytes the consumer should take per read; a receiver calls them when it starts.
 *  - Every function may be called from any thread.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VG_AUDIO_CODEC_MULAW 0u /* G.711 mu-law, 8000 bytes a second */
#define VG_AUDIO_CODEC_G726 1u  /* G.726 ADPCM 32 kbit/s, 4000 bytes a second */

/* The largest block Put accepts in one call (the queue's carry buffer). */
#define VG_AUDIO_MAX_BLOCK 2048u

typedef struct VgAudioSink {
    /* sizeof(VgAudioSink) as filled in by the recorder; lets the record grow at its end. */
    uint32_t size;
    void* context;
    int (*Put)(void* context, const void* bytes, uint32_t n);
    void (*SetCodec)(void* context, uint32_t codecId);
    void (*SetChunkSize)(void* context, uint32_t chunkSize);
} VgAudioSink;

#ifdef __cplusplus
}
#endif

#endif /* VG_AUDIO_QUEUE_API_H */
