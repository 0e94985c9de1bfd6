/*
 * Starts the program and hands back its exit status.
 */
#include "main.h"

int main() {
  return kestrune::runKestrune();
}
