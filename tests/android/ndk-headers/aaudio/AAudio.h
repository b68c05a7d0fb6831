/* Compile-time stand-in for the NDK's AAudio header, which this machine does not have: the AAudio
 * calls of API levels 26 and 28 with the level each appeared in (__INTRODUCED_IN, as the NDK
 * marks them), so that the app's AAudio output compiles here and the imports of its object are
 * checked against these levels. Only for that check: a device build uses the NDK's header, and
 * the constants below are not meant to be relied on elsewhere. */
#ifndef ZD_AAUDIO_STAND_IN_H
#define ZD_AAUDIO_STAND_IN_H

#include <stdint.h>

#ifndef __INTRODUCED_IN
/* Bionic's own headers may define this macro, so the test comes after stdint.h has been included
   and keeps such a definition. Elsewhere the marks expand to nothing and the declarations carry no
   level. */
#define __INTRODUCED_IN(api_level)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define AAUDIO_UNSPECIFIED 0

/* These are all the same int32_t to the compiler, so a sharing mode passed where a format belongs
   compiles without an error. */
typedef int32_t aaudio_result_t;
typedef int32_t aaudio_format_t;
typedef int32_t aaudio_sharing_mode_t;
typedef int32_t aaudio_performance_mode_t;
typedef int32_t aaudio_direction_t;
typedef int32_t aaudio_stream_state_t;
typedef int32_t aaudio_data_callback_result_t;
typedef int32_t aaudio_usage_t;
typedef int32_t aaudio_content_type_t;

/* Success is zero and errors are negative, which lets a call return either a count or an error in
   one integer. */
enum { AAUDIO_OK = 0, AAUDIO_ERROR_DISCONNECTED = -899 };
/* The format fixes the size of a sample: 64 stereo frames take 256 bytes as 16-bit integers and
   512 as floats. */
enum { AAUDIO_FORMAT_PCM_I16 = 1, AAUDIO_FORMAT_PCM_FLOAT = 2 };
enum { AAUDIO_SHARING_MODE_EXCLUSIVE = 0, AAUDIO_SHARING_MODE_SHARED = 1 };
enum { AAUDIO_PERFORMANCE_MODE_NONE = 10, AAUDIO_PERFORMANCE_MODE_POWER_SAVING = 11,
       AAUDIO_PERFORMANCE_MODE_LOW_LATENCY = 12 };
enum { AAUDIO_CALLBACK_RESULT_CONTINUE = 0, AAUDIO_CALLBACK_RESULT_STOP = 1 };

/* Both structs stay incomplete, so callers can only hold pointers that the library hands out and
   must give them back through its close and delete calls. */
typedef struct AAudioStreamStruct AAudioStream;
typedef struct AAudioStreamBuilderStruct AAudioStreamBuilder;

/* numFrames counts frames, not samples: 64 frames of a stereo stream are 128 samples. audioData
   has to be cast to the type matching the stream's format, and userData must stay valid for as
   long as the stream can call back. It runs on the stream's audio thread, so blocking here causes
   dropouts. */
typedef aaudio_data_callback_result_t (*AAudioStream_dataCallback)(AAudioStream* stream,
                                                                    void* userData,
                                                                    void* audioData,
                                                                    int32_t numFrames);
/* The stream must not be closed from inside this callback; a reopen after a disconnect has to be
   handed to another thread. */
typedef void (*AAudioStream_errorCallback)(AAudioStream* stream, void* userData,
                                           aaudio_result_t error);

const char* AAudio_convertResultToText(aaudio_result_t returnCode) __INTRODUCED_IN(26);
const char* AAudio_convertStreamStateToText(aaudio_stream_state_t state) __INTRODUCED_IN(26);
aaudio_result_t AAudio_createStreamBuilder(AAudioStreamBuilder** builder) __INTRODUCED_IN(26);

/* The setters return nothing, so an unsupported setting shows up only in the result of
   AAudioStreamBuilder_openStream. */
void AAudioStreamBuilder_setDeviceId(AAudioStreamBuilder* builder, int32_t deviceId) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setSampleRate(AAudioStreamBuilder* builder, int32_t sampleRate) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setChannelCount(AAudioStreamBuilder* builder, int32_t channelCount) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setFormat(AAudioStreamBuilder* builder, aaudio_format_t format) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setSharingMode(AAudioStreamBuilder* builder,
                                        aaudio_sharing_mode_t sharingMode) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setDirection(AAudioStreamBuilder* builder,
                                      aaudio_direction_t direction) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setBufferCapacityInFrames(AAudioStreamBuilder* builder,
                                                   int32_t numFrames) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setPerformanceMode(AAudioStreamBuilder* builder,
                                            aaudio_performance_mode_t mode) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setDataCallback(AAudioStreamBuilder* builder,
                                         AAudioStream_dataCallback callback,
                                         void* userData) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setFramesPerDataCallback(AAudioStreamBuilder* builder,
                                                  int32_t numFrames) __INTRODUCED_IN(26);
void AAudioStreamBuilder_setErrorCallback(AAudioStreamBuilder* builder,
                                          AAudioStream_errorCallback callback,
                                          void* userData) __INTRODUCED_IN(26);
/* The builder is not consumed: it still has to be deleted, and the opened stream outlives it. A
   rate left unspecified is read back from the stream. */
aaudio_result_t AAudioStreamBuilder_openStream(AAudioStreamBuilder* builder,
                                               AAudioStream** stream) __INTRODUCED_IN(26);
aaudio_result_t AAudioStreamBuilder_delete(AAudioStreamBuilder* builder) __INTRODUCED_IN(26);
/* Absent on levels 26 and 27, where a direct import would keep the library from loading; code that
   also runs there has to look it up at run time. */
void AAudioStreamBuilder_setUsage(AAudioStreamBuilder* builder, aaudio_usage_t usage) __INTRODUCED_IN(28);
void AAudioStreamBuilder_setContentType(AAudioStreamBuilder* builder,
                                        aaudio_content_type_t contentType) __INTRODUCED_IN(28);

aaudio_result_t AAudioStream_close(AAudioStream* stream) __INTRODUCED_IN(26);
/* The request calls return before the stream has changed state, so AAUDIO_OK means accepted, not
   finished. */
aaudio_result_t AAudioStream_requestStart(AAudioStream* stream) __INTRODUCED_IN(26);
aaudio_result_t AAudioStream_requestPause(AAudioStream* stream) __INTRODUCED_IN(26);
aaudio_result_t AAudioStream_requestFlush(AAudioStream* stream) __INTRODUCED_IN(26);
aaudio_result_t AAudioStream_requestStop(AAudioStream* stream) __INTRODUCED_IN(26);
aaudio_stream_state_t AAudioStream_getState(AAudioStream* stream) __INTRODUCED_IN(26);
int32_t AAudioStream_getSampleRate(AAudioStream* stream) __INTRODUCED_IN(26);
int32_t AAudioStream_getChannelCount(AAudioStream* stream) __INTRODUCED_IN(26);
int32_t AAudioStream_getFramesPerBurst(AAudioStream* stream) __INTRODUCED_IN(26);
int32_t AAudioStream_getBufferSizeInFrames(AAudioStream* stream) __INTRODUCED_IN(26);
/* A successful call returns the size actually set, which may differ from numFrames. Success is
   therefore a non-negative result, not equality with AAUDIO_OK. */
aaudio_result_t AAudioStream_setBufferSizeInFrames(AAudioStream* stream,
                                                   int32_t numFrames) __INTRODUCED_IN(26);
int32_t AAudioStream_getXRunCount(AAudioStream* stream) __INTRODUCED_IN(26);
aaudio_usage_t AAudioStream_getUsage(AAudioStream* stream) __INTRODUCED_IN(28);
aaudio_content_type_t AAudioStream_getContentType(AAudioStream* stream) __INTRODUCED_IN(28);

#ifdef __cplusplus
}
#endif

#endif
