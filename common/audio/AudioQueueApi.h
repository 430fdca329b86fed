#pragma once
// The audio sink a device driver fills. The record itself (VgAudioSink: a context with
// setFormat and put function pointers) is part of the driver export family and defined in
// common/driverapi/DriverApi.h, so the recorder and every driver agree on one plain C layout
// and never share a C++ object. CAudioQueue::Sink() hands out such a record whose functions run
// the recorder's own queue code.
//
// What the queue guarantees behind the record:
//  - put copies the bytes; it returns 1 when the block was queued and 0 when the queue is full
//    (the producer drops the block). A block longer than VG_AUDIO_MAX_BLOCK is queued as
//    several pieces, so no block ever outgrows the queue's carry buffer; a negative length or
//    a null pointer with a non-zero length is refused.
//  - setFormat stores the codec identifier (VG_AUDIO_CODEC_*) and the chunk size (bytes the
//    consumer takes per read) that the receiver announces when it starts.
//  - Both may be called from any thread; the record stays valid while the queue lives.
#include "common/driverapi/DriverApi.h"

#define VG_AUDIO_CODEC_MULAW 0 /* G.711 mu-law, 8000 bytes a second */
#define VG_AUDIO_CODEC_G726 1  /* G.726 ADPCM at 32 kbit/s, 4000 bytes a second */

/* The queue's carry buffer: the largest block the queue stores in one piece. */
#define VG_AUDIO_MAX_BLOCK 2048
