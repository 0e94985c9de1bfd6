/*
 * Runs the application and returns its result as the exit status.
 */
#include "app/main.h"

int main() {
  return kestrune::runKestrune();
}
