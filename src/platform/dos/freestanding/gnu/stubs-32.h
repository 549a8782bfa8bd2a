/* <cstdint> reaches glibc's <features.h> through libstdc++'s configuration
   header; a DOS program has none of glibc's functions to name. */
