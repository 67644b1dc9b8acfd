-- Guesses are counted before they are checked, and a lock belongs to one
-- account and one address together, so that a guesser elsewhere can slow an
-- account down but never lock its owner out.
--
-- Keys of auth.guess_limits from here on:
--   'pair:' || e-mail || ' ' || address   one address guessing one account: locks
--   'account:' || e-mail                  every address the account never signed in
--                                         from: a slowing, never more than the
--                                         longest wait its rule allows
--   'address:' || address                 one address guessing many accounts; not
--                                         for accounts that signed in from it
--   'reset:' || e-mail                    reset codes mailed for one address
--   pending        guesses taken and not yet checked; they count against the
--                  limit, so a burst sent at once gets no more checks than a
--                  slow one
--   pending_until  after this a pending count is stale (a server that died
--                  between taking a guess and checking it) and is dropped
alter table auth.guess_limits add column pending integer not null default 0;
alter table auth.guess_limits add column pending_until timestamptz;
-- Whole-account locks of the earlier rules are now slowings of at most fifteen minutes.
update auth.guess_limits set blocked_until = least(blocked_until, now() + interval '15 minutes')
where key like 'account:%' and blocked_until is not null;

-- The addresses each account signed in from (a password, a code, a browser
-- sign-in or a refresh of one of its sessions), with the last time.
create table auth.known_addresses (
    user_id uuid not null references auth.users(id) on delete cascade,
    address text not null,
    seen_at timestamptz not null,
    primary key (user_id, address)
);
create index known_addresses_seen on auth.known_addresses(seen_at);

-- The wait a key's next lock imposes: the first wait, doubled for each lock
-- of the last day, at most the longest.
create function auth.guess_wait_seconds(p_rule jsonb, p_strikes integer) returns bigint
language sql immutable as $$
    select least((p_rule->>'first_wait')::bigint * (2::bigint ^ least(p_strikes, 30))::bigint,
                 (p_rule->>'longest_wait')::bigint)
$$;

-- How long a guess counted on `p_keys` must wait at `p_now`: the longest
-- lock among them, or, where the guesses still being checked use up a key's
-- count, the lock that follows should they all be wrong.
create function auth.guess_keys_wait(p_keys text[], p_now timestamptz, p_rules jsonb) returns bigint
language sql stable as $$
    select coalesce(max(case
        when g.blocked_until > p_now then ceil(extract(epoch from g.blocked_until - p_now))::bigint
        when case when g.window_started_at < p_now - make_interval(secs => (r.rule->>'window')::integer) then 0
                  else g.failures end
           + case when g.pending_until < p_now then 0 else g.pending end >= (r.rule->>'failures')::integer
        then auth.guess_wait_seconds(r.rule, case when g.last_failure_at < p_now - interval '1 day' then 0
                                                   else g.strikes end)
        else 0 end), 0)
    from auth.guess_limits g
    cross join lateral (select p_rules -> split_part(g.key, ':', 1) as rule) r
    where g.key = any(p_keys)
$$;

-- One guess of `p_account` (an e-mail address, or null for guesses that
-- name no account) from `p_address` at `p_now`: answers the seconds to wait
-- (0: it may go ahead), the keys it counts on, and whether the account
-- signed in from this address within `p_known_days`. With `p_take` the
-- guess is taken: unless it must wait, it is pending on `keys` until
-- auth.end_guess. A guess that must wait writes nothing, and without
-- `p_take` nothing is written either: a look first answers such a guess
-- before it queues for a password check.
-- `p_rules` holds per kind of key (pair, account, address) its `failures`
-- in `window` seconds, `first_wait` and `longest_wait`.
create function auth.begin_guess(p_account text, p_address text, p_now timestamptz, p_rules jsonb,
                                 p_known_days integer, p_take boolean)
returns table (wait_seconds bigint, keys text[], known boolean)
language plpgsql as $$
declare
    v_known boolean := false;
    v_keys text[] := '{}';
    v_wait bigint;
begin
    if p_account is not null then
        select exists (select 1 from auth.known_addresses k join auth.users u on u.id = k.user_id
                       where u.email = p_account and k.address = p_address
                         and k.seen_at > p_now - make_interval(days => p_known_days))
        into v_known;
        v_keys := v_keys || ('pair:' || p_account || ' ' || p_address);
        if not v_known then
            v_keys := v_keys || ('account:' || p_account);
        end if;
    end if;
    if not v_known then
        v_keys := v_keys || ('address:' || p_address);
    end if;
    v_wait := auth.guess_keys_wait(v_keys, p_now, p_rules);
    if v_wait = 0 and p_take then
        -- Rows are created and locked in key order, so that two guesses never
        -- wait for each other's rows crosswise; with them locked, the count
        -- is read again and taken.
        insert into auth.guess_limits(key, window_started_at, last_failure_at)
        select k, p_now, p_now from unnest(v_keys) k order by k
        on conflict (key) do nothing;
        perform 1 from auth.guess_limits where key = any(v_keys) order by key for update;
        v_wait := auth.guess_keys_wait(v_keys, p_now, p_rules);
        if v_wait = 0 then
            update auth.guess_limits g set
                failures = case when w.over then 0 else g.failures end,
                window_started_at = case when w.over then p_now else g.window_started_at end,
                pending = case when g.pending_until < p_now then 0 else g.pending end + 1,
                pending_until = p_now + interval '2 minutes'
            from (select k.key, k.window_started_at < p_now - make_interval(
                                    secs => (p_rules -> split_part(k.key, ':', 1) ->> 'window')::integer) as over
                  from auth.guess_limits k where k.key = any(v_keys)) w
            where g.key = w.key;
        end if;
        -- Keys of addresses long quiet would pile up: now and then drop them.
        if random() < 1.0 / 64 then
            delete from auth.guess_limits
            where last_failure_at < p_now - interval '1 day' and (blocked_until is null or blocked_until < p_now)
              and (pending = 0 or pending_until < p_now);
        end if;
    end if;
    return query select v_wait, case when v_wait = 0 and p_take then v_keys else '{}'::text[] end, v_known;
end
$$;

-- Settles a guess auth.begin_guess took: 'right' clears the pair's count,
-- 'wrong' counts a failure on every key (a key past its count waits, longer
-- for each lock of the last day), 'void' (never checked) only gives the
-- pending guess back.
create function auth.end_guess(p_keys text[], p_outcome text, p_now timestamptz, p_rules jsonb)
returns void
language plpgsql as $$
declare
    v_row auth.guess_limits;
    v_rule jsonb;
    v_over boolean;
    v_failures integer;
    v_strikes integer;
    v_locks boolean;
begin
    for v_row in select * from auth.guess_limits where key = any(p_keys) order by key for update loop
        if p_outcome = 'right' and v_row.key like 'pair:%' then
            delete from auth.guess_limits where key = v_row.key;
        elsif p_outcome = 'wrong' then
            v_rule := p_rules -> split_part(v_row.key, ':', 1);
            v_over := v_row.window_started_at < p_now - make_interval(secs => (v_rule->>'window')::integer);
            v_failures := case when v_over then 0 else v_row.failures end + 1;
            v_strikes := case when v_row.last_failure_at < p_now - interval '1 day' then 0 else v_row.strikes end;
            v_locks := v_failures >= (v_rule->>'failures')::integer;
            update auth.guess_limits set
                pending = greatest(pending - 1, 0),
                failures = case when v_locks then 0 else v_failures end,
                window_started_at = case when v_over or v_locks then p_now else window_started_at end,
                strikes = case when v_locks then v_strikes + 1 else v_strikes end,
                blocked_until = case when v_locks
                                     then p_now + make_interval(secs => auth.guess_wait_seconds(v_rule, v_strikes))
                                     else blocked_until end,
                last_failure_at = p_now
            where key = v_row.key;
        else
            update auth.guess_limits set pending = greatest(pending - 1, 0) where key = v_row.key;
        end if;
    end loop;
end
$$;

-- Takes one mailed reset code for `p_email` at `p_now`: answers 0 (taken),
-- or the seconds until one may be sent again and whether it is the minute
-- between two codes (rather than `p_per_hour`) that makes it wait. Counted
-- for every address asked for, with an account or without, so that the
-- answers tell nobody which addresses have one.
create function auth.take_reset_code(p_email text, p_now timestamptz, p_per_hour integer)
returns table (wait_seconds bigint, too_soon boolean)
language plpgsql as $$
declare
    v_row auth.guess_limits;
    v_key text := 'reset:' || p_email;
begin
    insert into auth.guess_limits(key, window_started_at, last_failure_at) values (v_key, p_now, '-infinity')
    on conflict (key) do nothing;
    select * into v_row from auth.guess_limits where key = v_key for update;
    if v_row.last_failure_at > p_now - interval '60 seconds' then
        return query select ceil(extract(epoch from v_row.last_failure_at + interval '60 seconds' - p_now))::bigint, true;
        return;
    end if;
    if v_row.window_started_at < p_now - interval '1 hour' then
        v_row.failures := 0;
        v_row.window_started_at := p_now;
    end if;
    if v_row.failures >= p_per_hour then
        return query select ceil(extract(epoch from v_row.window_started_at + interval '1 hour' - p_now))::bigint, false;
        return;
    end if;
    update auth.guess_limits set failures = v_row.failures + 1, window_started_at = v_row.window_started_at,
                                 last_failure_at = p_now
    where key = v_key;
    return query select 0::bigint, false;
end
$$;

revoke all on function auth.take_reset_code(text, timestamptz, integer) from public;
revoke all on function auth.guess_wait_seconds(jsonb, integer) from public;
revoke all on function auth.guess_keys_wait(text[], timestamptz, jsonb) from public;
revoke all on function auth.begin_guess(text, text, timestamptz, jsonb, integer, boolean) from public;
revoke all on function auth.end_guess(text[], text, timestamptz, jsonb) from public;
