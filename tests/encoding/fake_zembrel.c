// SPDX-License-Identifier: GPL-3.0-or-later
/* A stand-in encoder for the batch tests. It appends one record of its start to
 * the file named by FAKE_ZEMBREL_LOG: a count, then its current directory, the
 * descriptors it inherited above 2, how its wait ended, and its arguments, all
 * NUL-terminated so that any argument text survives. Exits with FAKE_ZEMBREL_EXIT.
 * With FAKE_ZEMBREL_WAIT_FILE it first waits until that file exists. Then it
 * writes the text of FAKE_ZEMBREL_STDERR to standard error, with
 * FAKE_ZEMBREL_OUTPUT set writes that text into its last argument (the MP3),
 * fails with exit status 1 when its input path holds FAKE_ZEMBREL_FAIL_MATCH,
 * and with FAKE_ZEMBREL_SIGNAL ends by that signal.
 * With FAKE_ZEMBREL_RUNNING_DIR it marks itself running there from its start
 * ("running-<pid>", removed as it ends) and notes how many were
 * marked running at its start, itself included ("seen-<pid>", kept).
 * With FAKE_ZEMBREL_STATE it writes there, one per line, whether it leads a
 * process group of its own, the signal that ends it when its parent dies, and
 * the masks of the signals it blocks, ignores and catches (from /proc). */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

static void put(FILE* f, const char* s) { fwrite(s, 1, strlen(s) + 1, f); }

static char runningMark[4096] = "";

static void markRunning(const char* dir) {
    snprintf(runningMark, sizeof runningMark, "%s/running-%ld", dir, (long)getpid());
    FILE* mark = fopen(runningMark, "w");
    if (mark != NULL) fclose(mark);
    int running = 0;
    DIR* d = opendir(dir);
    if (d != NULL) {
        const struct dirent* e;
        while ((e = readdir(d)) != NULL)
            if (strncmp(e->d_name, "running-", 8) == 0) ++running;
        closedir(d);
    }
    char seen[4096];
    snprintf(seen, sizeof seen, "%s/seen-%ld", dir, (long)getpid());
    FILE* f = fopen(seen, "w");
    if (f != NULL) {
        fprintf(f, "%d\n", running);
        fclose(f);
    }
}

static void writeState(const char* name) {
    FILE* f = fopen(name, "w");
    if (f == NULL) return;
    int deathSignal = 0;
    prctl(PR_GET_PDEATHSIG, &deathSignal);
    fprintf(f, "own group: %s\ndeath signal: %d\n", getpgrp() == getpid() ? "yes" : "no",
            deathSignal);
    FILE* status = fopen("/proc/self/status", "r");
    char line[512];
    while (status != NULL && fgets(line, sizeof line, status) != NULL)
        if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0 ||
            strncmp(line, "SigCgt:", 7) == 0)
            fputs(line, f);
    if (status != NULL) fclose(status);
    fclose(f);
}

int main(int argc, char** argv) {
    char fds[1024] = "";
    DIR* d = opendir("/proc/self/fd");
    if (d != NULL) {
        const struct dirent* e;
        while ((e = readdir(d)) != NULL) {
            const int fd = atoi(e->d_name);
            if (e->d_name[0] == '.' || fd <= 2 || fd == dirfd(d)) continue;
            if (strlen(fds) + strlen(e->d_name) + 2 < sizeof fds) {
                strcat(fds, e->d_name);
                strcat(fds, " ");
            }
        }
        closedir(d);
    }

    const char* state = getenv("FAKE_ZEMBREL_STATE");
    if (state != NULL && *state != '\0') writeState(state);

    const char* runningDir = getenv("FAKE_ZEMBREL_RUNNING_DIR");
    if (runningDir != NULL && *runningDir != '\0') markRunning(runningDir);

    const char* wait = "none";
    const char* waitFile = getenv("FAKE_ZEMBREL_WAIT_FILE");
    if (waitFile != NULL && *waitFile != '\0') {
        /* Gives up after about 20 s so that a broken waiter fails instead of hanging. */
        struct stat st;
        int tries = 0;
        while (stat(waitFile, &st) != 0 && tries < 20000) {
            usleep(1000);
            ++tries;
        }
        wait = stat(waitFile, &st) == 0 ? "ok" : "timeout";
    }

    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == NULL) strcpy(cwd, "?");

    const char* logName = getenv("FAKE_ZEMBREL_LOG");
    if (logName != NULL) {
        FILE* log = fopen(logName, "ab");
        if (log != NULL) {
            char count[32];
            snprintf(count, sizeof count, "%d", argc + 3);
            put(log, count);
            put(log, cwd);
            put(log, fds);
            put(log, wait);
            for (int i = 0; i < argc; ++i) put(log, argv[i]);
            fclose(log);
        }
    }
    if (*runningMark != '\0') unlink(runningMark);
    const char* err = getenv("FAKE_ZEMBREL_STDERR");
    if (err != NULL) fputs(err, stderr);
    const char* output = getenv("FAKE_ZEMBREL_OUTPUT");
    if (output != NULL && argc >= 2) {
        FILE* mp3 = fopen(argv[argc - 1], "wb");
        if (mp3 != NULL) {
            fputs(output, mp3);
            fclose(mp3);
        }
    }
    const char* failMatch = getenv("FAKE_ZEMBREL_FAIL_MATCH");
    if (failMatch != NULL && *failMatch != '\0' && argc >= 3 && strstr(argv[argc - 2], failMatch)) {
        fprintf(stderr, "zembrel: cannot read %s\n", argv[argc - 2]);
        return 1;
    }
    const char* sig = getenv("FAKE_ZEMBREL_SIGNAL");
    if (sig != NULL) {
        fflush(stderr);
        signal(atoi(sig), SIG_DFL);
        raise(atoi(sig));
    }
    const char* code = getenv("FAKE_ZEMBREL_EXIT");
    return code != NULL ? atoi(code) : 0;
}
