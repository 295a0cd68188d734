/* A plain C caller of libsonidra.so: one cast and three finds in the
 * documented calling order (Init_dll, descriptors, allcast / allfind). */
#include "sonidra.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Builds twelve seconds of deterministic noise as a WAV in a scratch directory, marks a copy with
   key 4711, then searches both. The marked copy must give 1 for key 4711 and 0 for 4712, the
   unmarked input must give 0, and key 0 must be refused with its error text. Mismatches add to a
   failure count that sets the exit status, so later checks still run after one fails; setup errors
   return at once. */
static unsigned g_state = 12345u;
static double uniform(void) {
  g_state = g_state * 1664525u + 1013904223u;
  /* Dropping the low 8 bits leaves 24, so the largest result is 16777215/16777216, just under 1. */
  return (double)(g_state >> 8) / 16777216.0;
}

static int writeWav(const char* path, long frames) {
  FILE* f = fopen(path, "wb");
  unsigned char h[44];
  unsigned data = (unsigned)(frames * 2);
  long t;
  double low = 0.0;
  if (!f) return -1;
  memcpy(h, "RIFF", 4);
  /* Sizes go out byte by byte, low byte first, whatever the host order. For 529200 frames data is
     1058400 and this field is 1058436. */
  h[4] = (unsigned char)(36 + data); h[5] = (unsigned char)((36 + data) >> 8);
  h[6] = (unsigned char)((36 + data) >> 16); h[7] = (unsigned char)((36 + data) >> 24);
  memcpy(h + 8, "WAVEfmt ", 8);
  h[16] = 16; h[17] = h[18] = h[19] = 0;
  h[20] = 1; h[21] = 0; h[22] = 1; h[23] = 0;              /* PCM, mono */
  h[24] = 0x44; h[25] = 0xAC; h[26] = 0; h[27] = 0;        /* 44100 */
  h[28] = 0x88; h[29] = 0x58; h[30] = 0x01; h[31] = 0;     /* 88200 */
  h[32] = 2; h[33] = 0; h[34] = 16; h[35] = 0;
  memcpy(h + 36, "data", 4);
  h[40] = (unsigned char)data; h[41] = (unsigned char)(data >> 8);
  h[42] = (unsigned char)(data >> 16); h[43] = (unsigned char)(data >> 24);
  fwrite(h, 1, 44, f);
  for (t = 0; t < frames; ++t) {
    double beat = (double)(t % 22050) / 22050.0;
    /* Falls from 1.0 to 0.3 over each half second, then jumps back, giving a regular beat. */
    double env = 0.3 + 0.7 * (1.0 - beat);
    int v;
    unsigned char b[2];
    low = 0.5 * low + 0.5 * (2.0 * uniform() - 1.0);
    /* The two noise weights sum to 0.5, so the magnitude stays within about 16384 and needs no
       clamp. */
    v = (int)(32767.0 * env * (0.35 * low + 0.15 * (2.0 * uniform() - 1.0)));
    b[0] = (unsigned char)(v & 0xff);
    b[1] = (unsigned char)((v >> 8) & 0xff);
    fwrite(b, 1, 2, f);
  }
  /* Buffered writes can still fail here, so the close result is what the caller tests. */
  return fclose(f);
}

static void setPath(AudioFile* f, const char* dir, const char* name) {
  memset(f, 0, sizeof *f);
  snprintf(f->path, sizeof f->path, "%s/%s", dir, name);
}

static WatermarkParams makeParams(int key) {
  WatermarkParams p;
  memset(&p, 0, sizeof p);
  p.key = key;
  p.lowpassMeasure = 1;
  p.strength = 7;
  p.threshold = 0.6;
  p.message[0] = 2; /* single-bit */
  return p;
}

int main(void) {
  char dir[] = "/tmp/sdrc.XXXXXX";
  char path[200];
  AudioFile in, out, res;
  int rc, failures = 0;
  /* The struct is passed by value, so a size that differs from the expected 96 bytes stops the
     test before any call. */
  if (sizeof(WatermarkParams) != 96) {
    fprintf(stderr, "WatermarkParams is %u bytes\n", (unsigned)sizeof(WatermarkParams));
    return 1;
  }
  /* mkdtemp overwrites the X characters in place, which is why dir is a writable array. */
  if (!mkdtemp(dir)) return 1;
  snprintf(path, sizeof path, "%s/in.wav", dir);
  if (writeWav(path, 12L * 44100) != 0) return 1;

  Init_dll(NULL, NULL, dir, NULL);
  setPath(&in, dir, "in.wav");
  setPath(&out, dir, "out.wav");
  rc = allcast(&in, &out, makeParams(4711));
  if (rc != 0) {
    fprintf(stderr, "allcast: %d %s\n", rc, sonidra_errtext(rc));
    ++failures;
  }
  setPath(&in, dir, "out.wav");
  setPath(&res, dir, "");
  rc = allfind(&in, &res, makeParams(4711), 1, 1);
  printf("right key: %d (S = %f)\n", rc, sonidra_statistic());
  if (rc != 1) ++failures;
  setPath(&in, dir, "out.wav");
  rc = allfind(&in, &res, makeParams(4712), 1, 1);
  printf("wrong key: %d (S = %f)\n", rc, sonidra_statistic());
  if (rc != 0) ++failures;
  setPath(&in, dir, "in.wav");
  rc = allfind(&in, &res, makeParams(4711), 4, 1);
  printf("unmarked, partial: %d (S = %f)\n", rc, sonidra_statistic());
  if (rc != 0) ++failures;
  rc = allfind(&in, &res, makeParams(0), 1, 1);
  if (rc != SONIDRA_E_KEY || strcmp(sonidra_errtext(rc), "Key is negative or zero!") != 0) ++failures;

  /* rmdir removes only an empty directory, so both WAV files go first. */
  snprintf(path, sizeof path, "%s/in.wav", dir);
  remove(path);
  snprintf(path, sizeof path, "%s/out.wav", dir);
  remove(path);
  rmdir(dir);
  return failures == 0 ? 0 : 1;
}
