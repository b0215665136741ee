/* Control side of the test runtime (libndi.so built from runtime.cpp). A test opens the same
 * library file the code under test loads; dlopen hands both the same instance, so these calls
 * steer and observe what the loader's runtime does.
 *
 * The same settings can come from the environment when the library is first loaded, for tests
 * that run the real executable:
 *   NDI_STANDIN_CONNECTIONS=n    receivers reported by NDIlib_send_get_no_connections
 *   NDI_STANDIN_REFUSE=a|b       source names NDIlib_send_create refuses
 *   NDI_STANDIN_CPU=0            NDIlib_is_supported_CPU answers false
 *   NDI_STANDIN_START=0          NDIlib_initialize answers false
 *   NDI_STANDIN_REPORT=path      after video sends, a small JSON report of the last frame
 */
#ifndef SELVANE_NDI_STANDIN_H
#define SELVANE_NDI_STANDIN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct standin_frame {
  int instance; /* 1 for the first instance created, then 2, ... */
  int32_t x_resolution, y_resolution;
  uint32_t fourcc;
  int32_t frame_rate_n, frame_rate_d;
  float picture_aspect_ratio;
  uint32_t frame_format;
  int64_t timecode;
  int32_t line_stride;
  bool metadata_null;
  int64_t timestamp;
  uint8_t centre[4]; /* the pixel at (width / 2, height / 2), B G R A */
  uint64_t checksum; /* FNV-1a over height * stride bytes */
} standin_frame;

void standin_reset(void); /* forget events and frames; restore every setting */
void standin_set_connections(int receivers);
void standin_refuse_name(const char* name);
void standin_set_cpu_supported(bool supported);
void standin_set_start_ok(bool ok);

/* Events in order: "cpu", "initialize", "version", "destroy",
 * "send_create <id> <name> groups=<null|...> clock_video=<0|1> clock_audio=<0|1>",
 * "send_refused <name>", "send_destroy <id>". Video sends are counted, not logged. */
int standin_event_count(void);
int standin_event(int index, char* buffer, int size); /* length of the event, -1 past the end */

int64_t standin_video_sends(void);
bool standin_last_frame(standin_frame* out); /* false before the first send */
int standin_live_instances(void);

#ifdef __cplusplus
}
#endif

#endif
