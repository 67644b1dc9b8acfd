-- Failed guesses (passwords, codes, taken addresses) per account and per
-- client address, so that every server instance over this database applies
-- one limit. The server alone reads and writes them.
--   key            'account:' || e-mail address, or 'address:' || client address
--   failures       failures since window_started_at
--   strikes        waits imposed in the last day; each doubles the next one
--   blocked_until  no guess is taken from this key before this time
create table auth.guess_limits (
    key text primary key,
    failures integer not null default 0,
    window_started_at timestamptz not null,
    strikes integer not null default 0,
    blocked_until timestamptz,
    last_failure_at timestamptz not null
);
create index guess_limits_last_failure on auth.guess_limits(last_failure_at);
