// Host effects: everything the library does to the machine itself, and the
// prefix under which every fixed path is resolved. On the appliance these are
// the real calls (host/); in the simulator and the tests they are recorded.
#ifndef FIPS_PLATFORM_HOST_H
#define FIPS_PLATFORM_HOST_H

/* The size of the deployment's key phrase, which host_key_phrase() fills. */
#define FIPS_KEY_PHRASE_SIZE 108

#ifdef __cplusplus
extern "C" {
#endif

const char *host_root(void);
int host_random_ioctl(int fd, unsigned long command, void *arg);
int host_reboot(int command);
int host_iopl(int level);
void host_outb(unsigned char value, unsigned short port);
int host_system(const char *command);
unsigned int host_sleep(unsigned int seconds);
int host_key_phrase(unsigned char phrase[FIPS_KEY_PHRASE_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
