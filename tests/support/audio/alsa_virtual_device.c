/* A virtual ALSA sound device for tests: an external I/O plugin that behaves
 * like a sound card, paced by the clock.
 *
 *   pcm_type.svdev { lib "/path/to/this.so" }
 *   pcm.vmic { type svdev infile "/path/speech.raw" after_end "silence" }
 *   pcm.vspk { type svdev outfile "/path/played.raw" }
 *
 * A device with an `infile` is a microphone: it delivers the file's raw
 * signed 16-bit samples at `speed` times real time, then, per `after_end`,
 * silence ("silence"), nothing at all ("stall"), or it disappears the way an
 * unplugged USB device does ("unplug": every later call fails with ENODEV).
 * A device with an `outfile` is a speaker: what is played is appended to the
 * file. A device has only the directions it was given files for.
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum after_end { AFTER_SILENCE, AFTER_STALL, AFTER_UNPLUG };

/* One open stream of the device. ALSA passes the embedded `io` to the callbacks, which get back to
   this struct through its private_data. It is allocated when the device is opened and freed by
   vdev_free(). */
struct vdev {
  snd_pcm_ioplug_t io;
  int timer_fd;
  int in_fd;
  int out_fd;
  /* Length of the input file in frames, counting one 16-bit sample per frame because the file is
     mono. */
  uint64_t source_frames;
  double speed;
  enum after_end after_end;
  struct timespec started;
  int running;
  /* Once set it is never cleared, so start, prepare, pointer and transfer keep failing with
     ENODEV. */
  int gone;
};

static double seconds_since(const struct timespec* since) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  /* The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s gives 1 - 0.8 =
     0.2. */
  return (double)(now.tv_sec - since->tv_sec) + (double)(now.tv_nsec - since->tv_nsec) / 1e9;
}

/* The poll descriptor: a timer that ticks once per period. */
static int arm_timer(struct vdev* d, int on) {
  struct itimerspec period;
  /* With `on` at 0 the period stays all zero, which disarms a timerfd. */
  memset(&period, 0, sizeof period);
  if (on) {
    /* A period of 1600 frames at 16000 Hz lasts 100 ms at speed 1 and 10 ms at speed 10. The floor
       of 100 microseconds also keeps the value from reaching zero, which would disarm the timer
       instead of starting it. */
    long ns = (long)((double)d->io.period_size / ((double)d->io.rate * d->speed) * 1e9);
    if (ns < 100000) ns = 100000;
    period.it_interval.tv_sec = ns / 1000000000L;
    period.it_interval.tv_nsec = ns % 1000000000L;
    period.it_value = period.it_interval;
  }
  return timerfd_settime(d->timer_fd, 0, &period, NULL) < 0 ? -errno : 0;
}

static int vdev_start(snd_pcm_ioplug_t* io) {
  struct vdev* d = io->private_data;
  if (d->gone) return -ENODEV;
  /* vdev_pointer() counts frames from this moment, so each start begins again at position 0. */
  clock_gettime(CLOCK_MONOTONIC, &d->started);
  d->running = 1;
  return arm_timer(d, 1);
}

static int vdev_stop(snd_pcm_ioplug_t* io) {
  struct vdev* d = io->private_data;
  d->running = 0;
  return arm_timer(d, 0);
}

static int vdev_prepare(snd_pcm_ioplug_t* io) {
  struct vdev* d = io->private_data;
  if (d->gone) return -ENODEV;
  d->running = 0;
  return 0;
}

static snd_pcm_sframes_t vdev_pointer(snd_pcm_ioplug_t* io) {
  struct vdev* d = io->private_data;
  if (d->gone) return -ENODEV;
  if (!d->running) return (snd_pcm_sframes_t)(io->hw_ptr % io->buffer_size);
  /* Half a second at 16000 Hz and speed 2 gives 0.5 * 16000 * 2 = 16000 frames. */
  uint64_t by_clock = (uint64_t)(seconds_since(&d->started) * io->rate * d->speed);
  uint64_t position;
  if (io->stream == SND_PCM_STREAM_CAPTURE) {
    /* With "silence" this branch is skipped: the clock runs on, and read_source() fills in zeros
       past the end of the file. */
    if (d->after_end != AFTER_SILENCE && by_clock >= d->source_frames) {
      if (d->after_end == AFTER_UNPLUG) {
        d->gone = 1;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
        return -ENODEV;
      }
      /* A stall: the position stays at the end of the file, so no further frames become available. */
      by_clock = d->source_frames;
    }
    /* A slow reader makes the device wait instead of overrunning. */
    position =
        by_clock < io->appl_ptr + io->buffer_size ? by_clock : io->appl_ptr + io->buffer_size;
  } else {
    /* A slow writer makes the device wait instead of underrunning. */
    position = by_clock < io->appl_ptr ? by_clock : io->appl_ptr;
  }
  /* The position is reported modulo the buffer, so one report may move it by
     less than a whole buffer only; a late caller sees the device wait. */
  const uint64_t most = io->hw_ptr + io->buffer_size - 1;
  /* With a buffer of 4096 frames and hw_ptr at 8192, the limit is 12287, reported as 4095. A
     position of 12288 would be reported as 0, which looks like no movement at all. */
  if (position > most) position = most;
  return (snd_pcm_sframes_t)(position % io->buffer_size);
}

static void read_source(struct vdev* d, char* base, unsigned channels, snd_pcm_uframes_t size) {
  const size_t frame_bytes = 2u * channels;
  size_t got = 0;
  if (d->in_fd >= 0 && channels == 1) {
    /* read() may return less than asked for, so it is repeated until the block is full or the file
       ends. */
    while (got < size * frame_bytes) {
      ssize_t r = read(d->in_fd, base + got, size * frame_bytes - got);
      if (r <= 0) break;
      got += (size_t)r;
    }
    /* Half a sample at the end of the file is not counted, so the memset below overwrites it with
       silence. */
    got -= got % frame_bytes;
  } else if (d->in_fd >= 0) {
    /* The file is mono, so for two channels each sample is read once and copied into both. */
    for (snd_pcm_uframes_t f = 0; f < size; ++f) {
      int16_t sample;
      if (read(d->in_fd, &sample, sizeof sample) != (ssize_t)sizeof sample) break;
      for (unsigned c = 0; c < channels; ++c)
        memcpy(base + got + 2u * c, &sample, 2);
      got += frame_bytes;
    }
  }
  /* Whatever the file could not fill becomes silence, which is how the device goes on after its
     end. */
  memset(base + got, 0, size * frame_bytes - got);
}

static void write_sink(struct vdev* d, const char* base, unsigned channels,
                       snd_pcm_uframes_t size) {
  size_t left = size * 2u * channels;
  while (d->out_fd >= 0 && left > 0) {
    /* write() may take only part of the block, so the loop moves on by what was accepted and stops
       on an error. */
    ssize_t w = write(d->out_fd, base, left);
    if (w <= 0) break;
    base += w;
    left -= (size_t)w;
  }
}

static snd_pcm_sframes_t vdev_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  struct vdev* d = io->private_data;
  if (d->gone) return -ENODEV;
  /* ALSA gives `first` and `step` in bits, hence the division by 8. The access is interleaved, so
     the first area leads to all channels: in stereo the step is 32 bits, and offset 10 lies 40
     bytes in. */
  char* base = (char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
  if (io->stream == SND_PCM_STREAM_CAPTURE) {
    read_source(d, base, io->channels, size);
  } else {
    write_sink(d, base, io->channels, size);
  }
  return (snd_pcm_sframes_t)size;
}

/* ALSA waits on the timer, which is always readable on a tick, so the tick is translated here into
   "can read" or "can write" by direction. Reading the timer is needed, or poll would return at
   once until the next call. */
static int vdev_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                             unsigned short* revents) {
  struct vdev* d = io->private_data;
  uint64_t ticks;
  (void)nfds;
  *revents = 0;
  if (pfd[0].revents & POLLIN) {
    if (read(d->timer_fd, &ticks, sizeof ticks) < 0) ticks = 0; /* only clears the tick */
    *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
  }
  /* Wakes an application waiting in poll, so that its next call finds the device gone. */
  if (d->gone) *revents |= POLLERR;
  return 0;
}

/* Also used for a device that is only partly set up, so descriptors still at -1 are skipped. */
static void vdev_free(struct vdev* d) {
  if (d->timer_fd >= 0) close(d->timer_fd);
  if (d->in_fd >= 0) close(d->in_fd);
  if (d->out_fd >= 0) close(d->out_fd);
  free(d);
}

static int vdev_close(snd_pcm_ioplug_t* io) {
  vdev_free(io->private_data);
  return 0;
}

static const snd_pcm_ioplug_callback_t vdev_callbacks = {
    .start = vdev_start,
    .stop = vdev_stop,
    .pointer = vdev_pointer,
    .transfer = vdev_transfer,
    .close = vdev_close,
    .prepare = vdev_prepare,
    .poll_revents = vdev_poll_revents,
};

/* These limits are what the transfer code relies on: interleaved access for the single base
   address, S16_LE for two bytes per sample, and one or two channels. */
static int set_constraints(snd_pcm_ioplug_t* io) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0)
    return err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0)
    return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0)
    return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 128, 65536)) < 0)
    return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256, 262144)) < 0)
    return err;
  return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
}

static enum after_end parse_after_end(const char* text) {
  if (strcmp(text, "stall") == 0) return AFTER_STALL;
  if (strcmp(text, "unplug") == 0) return AFTER_UNPLUG;
  return AFTER_SILENCE;
}

/* The macro defines the function ALSA calls to open a PCM of type svdev and supplies `pcmp`,
   `name`, `conf`, `stream` and `mode`. It reads the configuration first, then opens the timer and
   the file, and registers with ALSA last. */
SND_PCM_PLUGIN_DEFINE_FUNC(svdev) {
  snd_config_iterator_t i, next;
  const char *infile = NULL, *outfile = NULL, *after = "silence";
  double speed = 1.0;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t* node = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(node, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "infile")) {
      /* The string belongs to the configuration tree; it is used only within this function and
         never stored. */
      snd_config_get_string(node, &infile);
    } else if (!strcmp(id, "outfile")) {
      snd_config_get_string(node, &outfile);
    } else if (!strcmp(id, "after_end")) {
      snd_config_get_string(node, &after);
    } else if (!strcmp(id, "speed")) {
      /* Accepts an integer as well as a real number, so both 4 and 4.0 work as a speed. */
      snd_config_get_ireal(node, &speed);
    } else {
      SNDERR("unknown field %s", id);
      return -EINVAL;
    }
  }
  if ((stream == SND_PCM_STREAM_CAPTURE && !infile) ||
      (stream == SND_PCM_STREAM_PLAYBACK && !outfile))
    return -ENOENT;

  struct vdev* d = calloc(1, sizeof *d);
  if (!d) return -ENOMEM;
  /* calloc leaves 0 here, which is a valid descriptor that vdev_free() would close. */
  d->in_fd = d->out_fd = -1;
  /* arm_timer() divides by the speed, so zero and negative values fall back to real time. */
  d->speed = speed > 0 ? speed : 1.0;
  d->after_end = parse_after_end(after);
  d->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (d->timer_fd < 0) {
    free(d);
    return -errno;
  }
  if (stream == SND_PCM_STREAM_CAPTURE) {
    d->in_fd = open(infile, O_RDONLY | O_CLOEXEC);
    if (d->in_fd >= 0) {
      off_t length = lseek(d->in_fd, 0, SEEK_END);
      lseek(d->in_fd, 0, SEEK_SET);
      /* Two bytes per sample: a file of 32000 bytes holds 16000 frames, one second at 16000 Hz. */
      d->source_frames = length > 0 ? (uint64_t)length / 2 : 0;
    }
  } else {
    d->out_fd = open(outfile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if ((stream == SND_PCM_STREAM_CAPTURE ? d->in_fd : d->out_fd) < 0) {
    /* Saved before the cleanup, whose close calls may change errno. */
    int err = -errno;
    vdev_free(d);
    return err;
  }

  d->io.version = SND_PCM_IOPLUG_VERSION;
  d->io.name = "Sorrelvox test device";
  d->io.callback = &vdev_callbacks;
  d->io.private_data = d;
  d->io.poll_fd = d->timer_fd;
  d->io.poll_events = POLLIN;
  int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
  if (err < 0) {
    /* Creation failed, so ALSA will not call the close callback and the struct has to be freed
       here. */
    vdev_free(d);
    return err;
  }
  if ((err = set_constraints(&d->io)) < 0) {
    /* From here on ALSA owns the device: deleting it runs vdev_close(), which frees `d`. Calling
       vdev_free() as well would free it twice. */
    snd_pcm_ioplug_delete(&d->io);
    return err;
  }
  *pcmp = d->io.pcm;
  return 0;
}
/* Exports the version symbol that ALSA looks up when it loads the plugin's function. */
SND_PCM_PLUGIN_SYMBOL(svdev);
