/* Preloaded into the launcher under test: the window system's libraries
 * unload their GL driver at exit, and memory that only the unloaded driver
 * still pointed to then shows as leaks in modules LeakSanitizer can no
 * longer name (so no suppression can match them). Keeping every library
 * loaded until the process ends leaves that memory reachable, as it is. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
