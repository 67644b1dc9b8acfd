-- Parcel sharing: a user publishes open parcels (pickup codes) to friends
-- who agreed to receive them; either side may mark a parcel picked up. The
-- client reaches these tables only through the six procedures below.

create table internal.parcel_shares (
    id uuid primary key default gen_random_uuid(),
    owner_id uuid not null references auth.users(id) on delete cascade,
    source_task_id text not null check (char_length(source_task_id) between 1 and 255),
    owner_timezone text not null default 'UTC',
    codes jsonb not null default '[]'::jsonb check (jsonb_typeof(codes) = 'array'),
    title text not null default '' check (char_length(title) <= 500),
    station text check (char_length(station) <= 500),
    location text check (char_length(location) <= 500),
    source text check (char_length(source) <= 500),
    origin text check (origin in ('clipboard', 'shortcut', 'share', 'notification', 'manual')),
    collected boolean not null default false,
    collector_id uuid references auth.users(id) on delete set null,
    collected_at timestamptz,
    collected_date date,
    expires_at timestamptz,
    revision integer not null default 1 check (revision >= 1),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    -- A withdrawn parcel stays as a mark, so that a late publish of the same
    -- task cannot bring it back.
    retired_at timestamptz,
    unique (owner_id, source_task_id)
);

-- owner_id shares with recipient_id once the recipient accepts.
create table internal.parcel_sharing (
    id uuid primary key default gen_random_uuid(),
    owner_id uuid not null references auth.users(id) on delete cascade,
    recipient_id uuid not null references auth.users(id) on delete cascade,
    status text not null default 'pending' check (status in ('pending', 'accepted')),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    unique (owner_id, recipient_id),
    check (owner_id <> recipient_id)
);
create index parcel_sharing_recipient on internal.parcel_sharing (recipient_id);

call internal.guard_table('internal.parcel_shares', null);
call internal.guard_table('internal.parcel_sharing', null);

-- Sharing ends with the friendship, and with a block either way.
create or replace function internal.end_parcel_sharing() returns trigger
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    a uuid;
    b uuid;
begin
    if tg_table_name = 'friendships' then
        a := old.user_id;
        b := old.friend_id;
    else
        a := new.blocker_id;
        b := new.blocked_id;
    end if;
    delete from parcel_sharing s
    where (s.owner_id = a and s.recipient_id = b) or (s.owner_id = b and s.recipient_id = a);
    return null;
end
$$;
revoke all on function internal.end_parcel_sharing() from public;
create trigger end_parcel_sharing after delete on public.friendships
    for each row execute function internal.end_parcel_sharing();
create trigger end_parcel_sharing after insert on public.user_blocks
    for each row execute function internal.end_parcel_sharing();

create or replace function internal.shared_parcel_json(p internal.parcel_shares) returns jsonb
    language sql stable
    set search_path = internal, public, pg_temp
as $$
    select jsonb_build_object(
        'id', p.id, 'sourceTaskId', p.source_task_id, 'ownerId', p.owner_id,
        'ownerDisplayName', left(internal.display_name_of(p.owner_id), 500),
        'collectorId', p.collector_id,
        'collectorDisplayName', case when p.collector_id is null then null
                                     else left(internal.display_name_of(p.collector_id), 500) end,
        'codes', p.codes, 'title', p.title, 'collected', p.collected, 'revision', p.revision,
        'createdAt', p.created_at, 'updatedAt', p.updated_at,
        'collectedAt', p.collected_at, 'expiresAt', p.expires_at, 'collectedDate', p.collected_date)
        || jsonb_strip_nulls(jsonb_build_object('station', p.station, 'location', p.location,
                                                'source', p.source, 'origin', p.origin))
$$;
revoke all on function internal.shared_parcel_json(internal.parcel_shares) from public;

-- Parcels the caller may see: their own, and those of owners whose sharing
-- they accepted (while not expired).
create or replace function internal.visible_parcel(p internal.parcel_shares, p_me uuid) returns boolean
    language sql stable
    set search_path = internal, public, pg_temp
as $$
    select p.retired_at is null
       and (p.owner_id = p_me
            or ((p.expires_at is null or p.expires_at > now())
                and exists (select 1 from parcel_sharing s
                            where s.owner_id = p.owner_id and s.recipient_id = p_me
                              and s.status = 'accepted')))
$$;
revoke all on function internal.visible_parcel(internal.parcel_shares, uuid) from public;

-- A list of distinct user ids (at most 500), or an error.
create or replace function internal.user_id_list(p_ids jsonb, p_name text) returns uuid[]
    language plpgsql immutable
    set search_path = pg_catalog, pg_temp
as $$
declare
    v uuid[];
begin
    if p_ids is null or jsonb_typeof(p_ids) <> 'array' or jsonb_array_length(p_ids) > 500 then
        raise exception '% must be a list of at most 500 user ids', p_name using errcode = '22023';
    end if;
    select coalesce(array_agg(distinct (e #>> '{}')::uuid), '{}') into v from jsonb_array_elements(p_ids) e;
    return v;
exception when invalid_text_representation or cannot_coerce then
    raise exception '% must hold user ids', p_name using errcode = '22023';
end
$$;
revoke all on function internal.user_id_list(jsonb, text) from public;

-- get_parcel_sharing_snapshot {p_year, p_after, p_limit}
--   -> {consentVersion: 1, parcels (ordered by id, at most p_limit),
--       nextCursor (the last id when more follow, else null), recipientIds,
--       pendingRecipientIds, incomingShares: [{id, ownerId, ownerDisplayName, status}]}
create or replace function public.get_parcel_sharing_snapshot(p_year integer, p_after text, p_limit integer)
    returns jsonb
    language plpgsql stable security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_limit integer := coalesce(p_limit, 100);
    v_parcels jsonb;
    v_last text;
    v_more boolean;
begin
    if v_limit not between 1 and 100 then
        raise exception 'p_limit must be 1 to 100' using errcode = '22023';
    end if;
    if char_length(p_after) > 64 then
        raise exception 'p_after is not a cursor' using errcode = '22023';
    end if;
    select coalesce(jsonb_agg(internal.shared_parcel_json(p) order by p.id::text collate "C"), '[]'::jsonb),
           max(p.id::text collate "C")
    into v_parcels, v_last
    from (select q.* from parcel_shares q
          where internal.visible_parcel(q, v_me)
            and (p_year is null or extract(year from q.created_at) = p_year)
            and (p_after is null or q.id::text collate "C" > p_after)
          order by q.id::text collate "C"
          limit v_limit) p;
    v_more := v_last is not null and exists (
        select 1 from parcel_shares q
        where internal.visible_parcel(q, v_me)
          and (p_year is null or extract(year from q.created_at) = p_year)
          and q.id::text collate "C" > v_last);
    return jsonb_build_object(
        'consentVersion', 1,
        'parcels', v_parcels,
        'nextCursor', case when v_more then v_last end,
        'recipientIds', coalesce((select jsonb_agg(s.recipient_id order by s.recipient_id) from parcel_sharing s
                                  where s.owner_id = v_me and s.status = 'accepted'), '[]'::jsonb),
        'pendingRecipientIds', coalesce((select jsonb_agg(s.recipient_id order by s.recipient_id) from parcel_sharing s
                                         where s.owner_id = v_me and s.status = 'pending'), '[]'::jsonb),
        'incomingShares', coalesce((select jsonb_agg(jsonb_build_object(
                                        'id', s.id, 'ownerId', s.owner_id,
                                        'ownerDisplayName', left(internal.display_name_of(s.owner_id), 500),
                                        'status', s.status) order by s.created_at, s.id)
                                    from parcel_sharing s where s.recipient_id = v_me), '[]'::jsonb));
end
$$;

-- publish_shared_parcel {p_source_task_id, p_owner_timezone, p_payload:
--   {codes, station?, source?, origin?, title?, location?}} -> the parcel, or
--   null when the task's parcel was withdrawn before.
create or replace function public.publish_shared_parcel(
    p_source_task_id text, p_owner_timezone text, p_payload jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_zone text := 'UTC';
    v_codes jsonb;
    v_row parcel_shares;
    v_id uuid;
    v_key text;
begin
    if p_source_task_id is null or char_length(p_source_task_id) not between 1 and 255 then
        raise exception 'p_source_task_id must be 1 to 255 characters' using errcode = '22023';
    end if;
    if p_payload is null or jsonb_typeof(p_payload) <> 'object' then
        raise exception 'p_payload must be a record' using errcode = '22023';
    end if;
    v_codes := p_payload -> 'codes';
    if v_codes is null or jsonb_typeof(v_codes) <> 'array' or jsonb_array_length(v_codes) not between 1 and 10
       or exists (select 1 from jsonb_array_elements(v_codes) c
                  where jsonb_typeof(c) <> 'string' or btrim(c #>> '{}') = '' or char_length(c #>> '{}') > 80)
       or (select count(distinct c #>> '{}') from jsonb_array_elements(v_codes) c) <> jsonb_array_length(v_codes) then
        raise exception 'codes must be 1 to 10 distinct texts of at most 80 characters' using errcode = '22023';
    end if;
    foreach v_key in array array['title', 'station', 'location', 'source', 'origin'] loop
        if p_payload ? v_key and jsonb_typeof(p_payload -> v_key) not in ('string', 'null') then
            raise exception '% must be a text', v_key using errcode = '22023';
        end if;
    end loop;
    if exists (select 1 from pg_timezone_names z where z.name = p_owner_timezone) then
        v_zone := p_owner_timezone;
    end if;
    select * into v_row from parcel_shares where owner_id = v_me and source_task_id = p_source_task_id for update;
    if found and v_row.retired_at is not null then
        return null;
    end if;
    begin
        if not found then
            insert into parcel_shares (owner_id, source_task_id, owner_timezone, codes, title, station,
                                       location, source, origin)
            values (v_me, p_source_task_id, v_zone, v_codes, coalesce(p_payload ->> 'title', ''),
                    p_payload ->> 'station', p_payload ->> 'location', p_payload ->> 'source',
                    p_payload ->> 'origin')
            returning * into v_row;
        else
            v_id := v_row.id;
            update parcel_shares
            set owner_timezone = v_zone, codes = v_codes, title = coalesce(p_payload ->> 'title', ''),
                station = p_payload ->> 'station', location = p_payload ->> 'location',
                source = p_payload ->> 'source', origin = p_payload ->> 'origin',
                revision = revision + 1, updated_at = now()
            where id = v_id
              and (codes, title, station, location, source, origin) is distinct from
                  (v_codes, coalesce(p_payload ->> 'title', ''), p_payload ->> 'station',
                   p_payload ->> 'location', p_payload ->> 'source', p_payload ->> 'origin')
            returning * into v_row;
            if not found then
                -- Unchanged content keeps its revision.
                select * into v_row from parcel_shares where id = v_id;
            end if;
        end if;
    exception when check_violation then
        raise exception 'p_payload has a field that is too long or an unknown origin' using errcode = '22023';
    end;
    return internal.shared_parcel_json(v_row);
end
$$;

-- retire_shared_parcel {p_source_task_id} -> nothing. Withdraws the
-- caller's parcel of that task for good.
create or replace function public.retire_shared_parcel(p_source_task_id text) returns void
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    if p_source_task_id is null or char_length(p_source_task_id) not between 1 and 255 then
        raise exception 'p_source_task_id must be 1 to 255 characters' using errcode = '22023';
    end if;
    insert into parcel_shares (owner_id, source_task_id, retired_at)
    values (v_me, p_source_task_id, now())
    on conflict (owner_id, source_task_id) do update
    set retired_at = coalesce(parcel_shares.retired_at, now()), updated_at = now();
end
$$;

-- set_shared_parcel_collected {p_parcel_id, p_collected, p_expected_revision}
--   -> the parcel. The owner or an accepted recipient marks it picked up (or
--   not); a stale revision is refused.
create or replace function public.set_shared_parcel_collected(
    p_parcel_id uuid, p_collected boolean, p_expected_revision integer) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_row parcel_shares;
    v_day date;
begin
    if p_collected is null or p_expected_revision is null then
        raise exception 'p_collected and p_expected_revision are required' using errcode = '22023';
    end if;
    select * into v_row from parcel_shares where id = p_parcel_id for update;
    if not found or not internal.visible_parcel(v_row, v_me) then
        raise exception 'parcel not found' using errcode = 'P0002';
    end if;
    if v_row.revision <> p_expected_revision then
        raise exception 'parcel changed meanwhile' using errcode = '55000';
    end if;
    if v_row.collected = p_collected then
        return internal.shared_parcel_json(v_row);
    end if;
    v_day := (now() at time zone v_row.owner_timezone)::date;
    update parcel_shares
    set collected = p_collected,
        collector_id = case when p_collected then v_me end,
        collected_at = case when p_collected then now() end,
        collected_date = case when p_collected then v_day end,
        -- A picked-up parcel stays visible to the end of the owner's day.
        expires_at = case when p_collected then (v_day + 1)::timestamp at time zone v_row.owner_timezone end,
        revision = revision + 1,
        updated_at = now()
    where id = v_row.id
    returning * into v_row;
    return internal.shared_parcel_json(v_row);
end
$$;

-- request_parcel_sharing_recipients {p_recipient_ids} -> the ids that now
-- receive the caller's parcels. The list replaces the earlier choice; every
-- id must be a friend; new ones wait for their consent.
create or replace function public.request_parcel_sharing_recipients(p_recipient_ids jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_ids uuid[] := internal.user_id_list(p_recipient_ids, 'p_recipient_ids');
    v_id uuid;
begin
    foreach v_id in array v_ids loop
        if v_id = v_me or not internal.is_friend_of_caller(v_id) or internal.blocked_with_caller(v_id) then
            raise exception 'parcels can be shared only with friends' using errcode = '42501';
        end if;
    end loop;
    delete from parcel_sharing where owner_id = v_me and recipient_id <> all (v_ids);
    insert into parcel_sharing (owner_id, recipient_id)
    select v_me, u from unnest(v_ids) u
    on conflict (owner_id, recipient_id) do nothing;
    return coalesce((select jsonb_agg(s.recipient_id order by s.recipient_id) from parcel_sharing s
                     where s.owner_id = v_me and s.status = 'accepted'), '[]'::jsonb);
end
$$;

-- respond_parcel_sharing_request {p_request_id, p_accept} -> true when the
-- answer was recorded, false when no such request is addressed to the caller.
-- Declining (or stopping) removes the sharing.
create or replace function public.respond_parcel_sharing_request(p_request_id uuid, p_accept boolean)
    returns boolean
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    if p_accept is null then
        raise exception 'p_accept must be true or false' using errcode = '22023';
    end if;
    if p_accept then
        update parcel_sharing set status = 'accepted', updated_at = now()
        where id = p_request_id and recipient_id = v_me;
    else
        delete from parcel_sharing where id = p_request_id and recipient_id = v_me;
    end if;
    return found;
end
$$;

do $$
declare
    f regprocedure;
begin
    for f in select p.oid::regprocedure from pg_proc p
             where p.pronamespace = 'public'::regnamespace
               and p.proname in ('get_parcel_sharing_snapshot', 'publish_shared_parcel',
                                 'retire_shared_parcel', 'set_shared_parcel_collected',
                                 'request_parcel_sharing_recipients', 'respond_parcel_sharing_request') loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to quillora_user', f);
    end loop;
end
$$;
