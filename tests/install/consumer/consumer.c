/*
 * Exits with 2 when no argument is given, 1 when no parser can be created, and otherwise with the
 * status of parsing one fixed name through the C interface.
 */
#include <stdio.h>
#include <velnor/velnor.h>

int main(int argc, char** argv) {
  rp_parser* parser = NULL;
  if (argc < 2) return 2;
  /* "-": the library finds its installed models. */
  if (rp_parser_new(argv[1][0] == '-' ? NULL : argv[1], &parser) != 0) {
    fprintf(stderr, "%s\n", rp_global_error_message());
    return 1;
  }
  rp_result* result = NULL;
  int status = rp_parse(parser, "Show.Name.S01E02", &result);
  printf("abi=%d status=%d tokens=%d\n", rp_abi_version(), status,
         rp_int(result, RP_INT_TOKEN_COUNT));
  rp_result_free(result);
  rp_parser_free(parser);
  return status;
}
