/* vornel's version, as the headers were built with it. The one place that
   holds the number: the build and the packages read it from here. */
#ifndef VORNEL_VERSION_H
#define VORNEL_VERSION_H

#define VORNEL_VERSION_MAJOR 0
#define VORNEL_VERSION_MINOR 4
#define VORNEL_VERSION_PATCH 0

/* MAJOR * 10000 + MINOR * 100 + PATCH: 0.4.0 is 400. */
#define VORNEL_VERSION \
  (VORNEL_VERSION_MAJOR * 10000 + VORNEL_VERSION_MINOR * 100 + VORNEL_VERSION_PATCH)

#endif /* VORNEL_VERSION_H */
