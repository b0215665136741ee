/* The C interface of the NDI runtime as this program uses it: the functions it resolves by name
 * and the two records it passes in. Written from the values we send; only the members we fill
 * are named, in the order the runtime reads them. Nothing here is linked: ndi.cpp resolves every
 * function with dlsym, and the test runtime in tests/ndi implements the same names.
 *
 * Every function uses the C calling convention. Instances are opaque pointers owned by the
 * runtime; a null instance from a create function means the runtime refused.
 */
#ifndef SELVANE_NDI_RUNTIME_H
#define SELVANE_NDI_RUNTIME_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument of NDIlib_send_create. The name only has to live until the call returns. */
typedef struct ndi_send_settings {
  const char* source_name; /* NUL-terminated UTF-8 */
  const char* groups;      /* null: the runtime's default groups */
  bool clock_video;        /* the runtime paces video sends to the frame rate */
  bool clock_audio;
} ndi_send_settings;

/* FourCC "BGRA": the bytes B, G, R, A read as a little-endian 32-bit number. */
#define NDI_FOURCC_BGRA 0x41524742u
#define NDI_FRAME_PROGRESSIVE 1
/* Asks the runtime to stamp each frame itself. */
#define NDI_TIMECODE_SYNTHESIZE INT64_MAX

/* Argument of NDIlib_send_send_video_v2. */
typedef struct ndi_video_frame {
  int32_t x_resolution;
  int32_t y_resolution;
  uint32_t fourcc;
  int32_t frame_rate_n;
  int32_t frame_rate_d;
  float picture_aspect_ratio;
  uint32_t frame_format;
  int64_t timecode;
  const uint8_t* data;
  int32_t line_stride; /* bytes from one row to the next */
  const char* metadata;
  int64_t timestamp;
} ndi_video_frame;

typedef void* ndi_send_instance;

/* Start-up and shut-down. */
typedef bool (*ndi_is_supported_cpu_fn)(void);
typedef bool (*ndi_initialize_fn)(void);
typedef void (*ndi_destroy_fn)(void);
typedef const char* (*ndi_version_fn)(void);

/* Sending. get_no_connections waits at most timeout_ms for a first receiver and returns how many
 * are connected. */
typedef ndi_send_instance (*ndi_send_create_fn)(const ndi_send_settings* settings);
typedef void (*ndi_send_destroy_fn)(ndi_send_instance instance);
typedef void (*ndi_send_send_video_v2_fn)(ndi_send_instance instance, const ndi_video_frame* frame);
typedef int (*ndi_send_get_no_connections_fn)(ndi_send_instance instance, uint32_t timeout_ms);

/* Finding and receiving: resolved, because a runtime without them is incomplete, but never called.
 * Their records are opaque here. */
typedef void* (*ndi_find_create_v2_fn)(const void* settings);
typedef bool (*ndi_find_wait_for_sources_fn)(void* finder, uint32_t timeout_ms);
typedef const void* (*ndi_find_get_current_sources_fn)(void* finder, uint32_t* count);
typedef void (*ndi_find_destroy_fn)(void* finder);
typedef void* (*ndi_recv_create_v3_fn)(const void* settings);
typedef int (*ndi_recv_capture_v3_fn)(void* receiver, void* video, void* audio, void* metadata, uint32_t timeout_ms);
typedef void (*ndi_recv_free_video_v2_fn)(void* receiver, const void* video);
typedef void (*ndi_recv_destroy_fn)(void* receiver);

#ifdef __cplusplus
}
#endif

#endif
