-- wrk script for bench/http/run.
-- BENCH_AUTH (when set) is sent as the Authorization header: Tessaline needs it, nginx does not.
-- At the end it prints one machine-readable line with wrk's exact totals, so the run script
-- does not have to parse wrk's rounded human-readable units.

local auth = os.getenv("BENCH_AUTH")
if auth ~= nil and auth ~= "" then
  wrk.headers["Authorization"] = auth
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "BENCH requests=%d bytes=%d duration_us=%d connect_errors=%d read_errors=%d write_errors=%d status_errors=%d timeouts=%d\n",
    summary.requests, summary.bytes, summary.duration,
    e.connect, e.read, e.write, e.status, e.timeout))
end
