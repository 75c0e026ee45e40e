// CGIQuorvel: the web search, started once per request by the web server.
#include <cstdio>

int main() {
  std::fputs("Dit is een Windows CGI programma: Zoeken in Index\n", stderr);
  return 0;
}
