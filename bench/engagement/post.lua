-- A bodyless POST to the URL given on the command line.
wrk.method = "POST"
