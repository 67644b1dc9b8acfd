-- Shared spaces: group spaces (a family or household with a shared list,
-- duties and countdowns) and one couple space per user. The client never
-- touches these tables; it reads and changes a space only through the
-- procedures below, which act for members only. Every procedure answers the
-- caller's whole state of that kind: {spaces: [...]} for groups, the couple
-- state for the couple space.

create table internal.group_spaces (
    id uuid primary key default gen_random_uuid(),
    kind text not null check (kind in ('family', 'household', 'friends', 'team', 'other')),
    name text not null check (char_length(name) between 1 and 80),
    emoji text not null check (char_length(emoji) between 1 and 16),
    invite_code text unique check (invite_code ~ '^[A-Z0-9-]{4,16}$'),
    created_by uuid references auth.users(id) on delete set null,
    created_at timestamptz not null default now()
);
create table internal.group_members (
    space_id uuid not null references internal.group_spaces(id) on delete cascade,
    user_id uuid not null references auth.users(id) on delete cascade,
    joined_at timestamptz not null default clock_timestamp(),
    primary key (space_id, user_id)
);
create index group_members_user on internal.group_members (user_id);
create table internal.group_items (
    id uuid primary key default gen_random_uuid(),
    space_id uuid not null references internal.group_spaces(id) on delete cascade,
    title text not null check (char_length(title) between 1 and 500),
    done boolean not null default false,
    created_by uuid references auth.users(id) on delete set null,
    created_at timestamptz not null default clock_timestamp(),
    updated_at timestamptz not null default now()
);
create table internal.group_chores (
    id uuid primary key,
    space_id uuid not null references internal.group_spaces(id) on delete cascade,
    title text not null check (char_length(title) between 1 and 200),
    member_ids uuid[] not null default '{}',
    cadence text not null check (cadence in ('daily', 'weekly')),
    weekday integer check (weekday between 0 and 6),
    anchor_day date,
    created_at timestamptz not null default clock_timestamp(),
    updated_at timestamptz not null default now()
);
create table internal.group_chore_done (
    chore_id uuid not null references internal.group_chores(id) on delete cascade,
    period date not null,
    done_by uuid references auth.users(id) on delete set null,
    done_at timestamptz not null default now(),
    primary key (chore_id, period)
);
create table internal.group_countdowns (
    id uuid primary key,
    space_id uuid not null references internal.group_spaces(id) on delete cascade,
    payload jsonb not null,
    created_at timestamptz not null default clock_timestamp(),
    updated_at timestamptz not null default now()
);

create table internal.couple_spaces (
    id uuid primary key default gen_random_uuid(),
    invite_code text unique check (invite_code ~ '^[A-Z0-9-]{4,16}$'),
    paired_at timestamptz,
    created_at timestamptz not null default now()
);
create table internal.couple_members (
    space_id uuid not null references internal.couple_spaces(id) on delete cascade,
    user_id uuid not null unique references auth.users(id) on delete cascade,
    joined_at timestamptz not null default now(),
    primary key (space_id, user_id)
);
create table internal.couple_items (
    id uuid primary key default gen_random_uuid(),
    space_id uuid not null references internal.couple_spaces(id) on delete cascade,
    title text not null check (char_length(title) between 1 and 500),
    template_key text check (char_length(template_key) <= 64),
    done boolean not null default false,
    created_by uuid references auth.users(id) on delete set null,
    created_at timestamptz not null default clock_timestamp(),
    updated_at timestamptz not null default now()
);
create table internal.couple_anniversaries (
    id uuid primary key,
    space_id uuid not null references internal.couple_spaces(id) on delete cascade,
    payload jsonb not null,
    created_at timestamptz not null default clock_timestamp(),
    updated_at timestamptz not null default now()
);
create table internal.couple_status (
    space_id uuid not null references internal.couple_spaces(id) on delete cascade,
    user_id uuid not null references auth.users(id) on delete cascade,
    day date not null,
    mood text not null check (char_length(mood) between 1 and 16),
    done integer not null check (done between 0 and 100000),
    total integer not null check (total between 0 and 100000),
    locale text check (char_length(locale) <= 35),
    updated_at timestamptz not null default now(),
    primary key (space_id, user_id)
);
create table internal.couple_nudges (
    id bigserial primary key,
    space_id uuid not null references internal.couple_spaces(id) on delete cascade,
    from_user uuid not null references auth.users(id) on delete cascade,
    to_user uuid not null references auth.users(id) on delete cascade,
    created_at timestamptz not null default now()
);
create index couple_nudges_to on internal.couple_nudges (to_user, created_at desc);
-- A member's cycle summary, kept only while that member shares it with the
-- partner; published by the devices that track it.
create table internal.couple_period_shares (
    space_id uuid not null references internal.couple_spaces(id) on delete cascade,
    user_id uuid not null references auth.users(id) on delete cascade,
    since date,
    next_start date,
    phase text check (phase in ('menstrual', 'ovulation', 'fertile', 'follicular', 'luteal')),
    updated_at timestamptz not null default now(),
    primary key (space_id, user_id)
);

-- A space's tables in the last membership's absence are of no use to anyone.
create or replace function internal.drop_empty_space() returns trigger
    language plpgsql
    set search_path = pg_catalog, pg_temp
as $$
begin
    if tg_table_name = 'group_members' then
        delete from internal.group_spaces s where s.id = old.space_id
            and not exists (select 1 from internal.group_members m where m.space_id = old.space_id);
    else
        delete from internal.couple_spaces s where s.id = old.space_id
            and not exists (select 1 from internal.couple_members m where m.space_id = old.space_id);
    end if;
    return null;
end
$$;
revoke all on function internal.drop_empty_space() from public;
create trigger drop_empty_space after delete on internal.group_members
    for each row execute function internal.drop_empty_space();
create trigger drop_empty_space after delete on internal.couple_members
    for each row execute function internal.drop_empty_space();

do $$
declare
    t text;
begin
    foreach t in array array['group_spaces', 'group_members', 'group_items', 'group_chores',
                             'group_chore_done', 'group_countdowns', 'couple_spaces',
                             'couple_members', 'couple_items', 'couple_anniversaries',
                             'couple_status', 'couple_nudges', 'couple_period_shares'] loop
        call internal.guard_table(('internal.' || t)::regclass, null);
    end loop;
end
$$;

-- A space code as typed: trimmed, upper case, only A-Z, 0-9 and "-", at
-- most 16 characters.
create or replace function internal.space_code(p_code text) returns text
    language sql immutable
    set search_path = pg_catalog, pg_temp
as $$
    select left(regexp_replace(upper(btrim(coalesce(p_code, ''))), '[^A-Z0-9-]', '', 'g'), 16)
$$;

create or replace function internal.new_space_code() returns text
    language sql volatile
    set search_path = pg_catalog, pg_temp
as $$
    select upper(left(replace(gen_random_uuid()::text, '-', ''), 8))
$$;

-- A trimmed text of 1 to p_max characters, or an error naming the argument.
create or replace function internal.required_text(p_value text, p_max integer, p_name text) returns text
    language plpgsql immutable
    set search_path = pg_catalog, pg_temp
as $$
declare
    v text := btrim(coalesce(p_value, ''));
begin
    if char_length(v) not between 1 and p_max then
        raise exception '% must be 1 to % characters', p_name, p_max using errcode = '22023';
    end if;
    return v;
end
$$;

-- A list of 1 to 50 titles, each trimmed to 1..500 characters.
create or replace function internal.title_list(p_titles jsonb) returns text[]
    language plpgsql immutable
    set search_path = pg_catalog, pg_temp
as $$
declare
    v_out text[] := '{}';
    v_item jsonb;
begin
    if p_titles is null or jsonb_typeof(p_titles) <> 'array'
       or jsonb_array_length(p_titles) not between 1 and 50 then
        raise exception 'p_titles must be a list of 1 to 50 titles' using errcode = '22023';
    end if;
    for v_item in select * from jsonb_array_elements(p_titles) loop
        if jsonb_typeof(v_item) <> 'string' then
            raise exception 'p_titles must hold texts' using errcode = '22023';
        end if;
        v_out := v_out || internal.required_text(v_item #>> '{}', 500, 'a title');
    end loop;
    return v_out;
end
$$;

-- A dated entry (countdown or anniversary): a record with a title and a
-- "YYYY-MM-DD" date; other members are kept as they are.
create or replace function internal.dated_payload(p_payload jsonb) returns jsonb
    language plpgsql immutable
    set search_path = pg_catalog, pg_temp
as $$
begin
    if p_payload is null or jsonb_typeof(p_payload) <> 'object' or octet_length(p_payload::text) > 4096 then
        raise exception 'p_payload must be a record' using errcode = '22023';
    end if;
    perform internal.required_text(p_payload ->> 'title', 200, 'title');
    if coalesce(p_payload ->> 'date', '') !~ '^\d{4}-\d{2}-\d{2}$' then
        raise exception 'date must be YYYY-MM-DD' using errcode = '22023';
    end if;
    perform (p_payload ->> 'date')::date;
    return p_payload || jsonb_build_object('title', btrim(p_payload ->> 'title'));
exception when datetime_field_overflow or invalid_datetime_format then
    raise exception 'date must be a calendar day' using errcode = '22023';
end
$$;

do $$
begin
    execute 'revoke all on function internal.space_code(text), internal.new_space_code(), '
            'internal.required_text(text, integer, text), internal.title_list(jsonb), '
            'internal.dated_payload(jsonb) from public';
end
$$;

-- ---------------------------------------------------------------- groups

create or replace function internal.group_state(p_me uuid) returns jsonb
    language sql stable
    set search_path = internal, public, pg_temp
as $$
    select jsonb_build_object('spaces', coalesce(jsonb_agg(jsonb_build_object(
        'id', s.id, 'kind', s.kind, 'name', s.name, 'emoji', s.emoji, 'inviteCode', s.invite_code,
        'members', (select coalesce(jsonb_agg(jsonb_build_object(
                        'userId', m.user_id, 'displayName', internal.display_name_of(m.user_id))
                        order by m.joined_at, m.user_id), '[]'::jsonb)
                    from group_members m where m.space_id = s.id),
        'items', (select coalesce(jsonb_agg(jsonb_build_object('id', i.id, 'title', i.title, 'done', i.done)
                        order by i.created_at, i.id), '[]'::jsonb)
                  from group_items i where i.space_id = s.id),
        'chores', (select coalesce(jsonb_agg(jsonb_build_object(
                        'id', c.id, 'title', c.title, 'memberIds', to_jsonb(c.member_ids),
                        'cadence', c.cadence, 'weekday', c.weekday, 'anchorDay', c.anchor_day,
                        'lastDonePeriod', (select max(d.period) from group_chore_done d where d.chore_id = c.id))
                        order by c.created_at, c.id), '[]'::jsonb)
                   from group_chores c where c.space_id = s.id),
        'countdowns', (select coalesce(jsonb_agg(d.payload || jsonb_build_object('id', d.id)
                            order by d.payload ->> 'date', d.id), '[]'::jsonb)
                       from group_countdowns d where d.space_id = s.id))
        order by me.joined_at, s.id), '[]'::jsonb))
    from group_members me join group_spaces s on s.id = me.space_id
    where me.user_id = p_me
$$;
revoke all on function internal.group_state(uuid) from public;

-- The caller must belong to the space.
create or replace function internal.require_group_member(p_space uuid) returns uuid
    language plpgsql stable
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    if not exists (select 1 from group_members m where m.space_id = p_space and m.user_id = v_me) then
        raise exception 'space not found' using errcode = 'P0002';
    end if;
    return v_me;
end
$$;
revoke all on function internal.require_group_member(uuid) from public;

-- group_get_state {} -> {spaces}
create or replace function public.group_get_state() returns jsonb
    language sql stable security definer
    set search_path = internal, public, pg_temp
as $$ select internal.group_state(internal.caller()) $$;

-- group_create_space {p_kind, p_name, p_emoji} -> {spaces}
create or replace function public.group_create_space(p_kind text, p_name text, p_emoji text) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid;
begin
    if coalesce(p_kind, '') not in ('family', 'household', 'friends', 'team', 'other') then
        raise exception 'p_kind is not a kind of space' using errcode = '22023';
    end if;
    insert into group_spaces (kind, name, emoji, created_by)
    values (p_kind, internal.required_text(p_name, 80, 'p_name'),
            coalesce(nullif(btrim(coalesce(p_emoji, '')), ''), '🏠'), v_me)
    returning id into v_space;
    insert into group_members (space_id, user_id) values (v_space, v_me);
    return internal.group_state(v_me);
end
$$;

-- group_request_join {p_code} -> {spaces}. A valid code lets the caller in.
create or replace function public.group_request_join(p_code text) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_code text := internal.space_code(p_code);
    v_space uuid;
begin
    if v_code = '' then
        raise exception 'p_code is empty' using errcode = '22023';
    end if;
    select id into v_space from group_spaces where invite_code = v_code;
    if v_space is null then
        raise exception 'no space has this code' using errcode = 'P0002';
    end if;
    insert into group_members (space_id, user_id) values (v_space, v_me) on conflict do nothing;
    return internal.group_state(v_me);
end
$$;

-- group_create_invite {p_space} -> {spaces}; the space keeps its code once made.
create or replace function public.group_create_invite(p_space uuid) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.require_group_member(p_space);
begin
    loop
        begin
            update group_spaces set invite_code = coalesce(invite_code, internal.new_space_code())
            where id = p_space;
            exit;
        exception when unique_violation then
            -- another space drew the same code; draw again
        end;
    end loop;
    return internal.group_state(v_me);
end
$$;

-- group_leave {p_space} -> {spaces}; the last member's leaving removes the space.
create or replace function public.group_leave(p_space uuid) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.require_group_member(p_space);
begin
    delete from group_members where space_id = p_space and user_id = v_me;
    return internal.group_state(v_me);
end
$$;

-- group_add_items {p_space, p_titles} -> {spaces}
create or replace function public.group_add_items(p_space uuid, p_titles jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.require_group_member(p_space);
begin
    insert into group_items (space_id, title, created_by)
    select p_space, t, v_me from unnest(internal.title_list(p_titles)) t;
    return internal.group_state(v_me);
end
$$;

-- The space of a list item the caller may change.
create or replace function internal.group_item_space(p_id uuid) returns uuid
    language plpgsql stable
    set search_path = internal, public, pg_temp
as $$
declare
    v_space uuid;
begin
    select i.space_id into v_space from group_items i
    join group_members m on m.space_id = i.space_id and m.user_id = internal.caller()
    where i.id = p_id;
    if v_space is null then
        raise exception 'list item not found' using errcode = 'P0002';
    end if;
    return v_space;
end
$$;
revoke all on function internal.group_item_space(uuid) from public;

-- group_update_item {p_id, p_patch: {done?, title?}} -> {spaces}
create or replace function public.group_update_item(p_id uuid, p_patch jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_space uuid := internal.group_item_space(p_id);
begin
    if p_patch is null or jsonb_typeof(p_patch) <> 'object'
       or (p_patch ? 'done' and jsonb_typeof(p_patch -> 'done') <> 'boolean')
       or (p_patch ? 'title' and jsonb_typeof(p_patch -> 'title') <> 'string') then
        raise exception 'p_patch must be {done: boolean, title: text}' using errcode = '22023';
    end if;
    update group_items
    set done = coalesce((p_patch ->> 'done')::boolean, done),
        title = case when p_patch ? 'title' then internal.required_text(p_patch ->> 'title', 500, 'title')
                     else title end,
        updated_at = now()
    where id = p_id;
    return internal.group_state(internal.caller());
end
$$;

-- group_delete_item {p_id} -> {spaces}
create or replace function public.group_delete_item(p_id uuid) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_space uuid := internal.group_item_space(p_id);
begin
    delete from group_items where id = p_id and space_id = v_space;
    return internal.group_state(internal.caller());
end
$$;

-- group_upsert_chore {p_space, p_id, p_title, p_member_ids, p_cadence,
-- p_weekday, p_anchor_day} -> {spaces}. The members must belong to the space.
create or replace function public.group_upsert_chore(
    p_space uuid, p_id uuid, p_title text, p_member_ids jsonb, p_cadence text,
    p_weekday integer, p_anchor_day date) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.require_group_member(p_space);
    v_members uuid[];
begin
    if p_id is null then
        raise exception 'p_id is required' using errcode = '22023';
    end if;
    if coalesce(p_cadence, '') not in ('daily', 'weekly') then
        raise exception 'p_cadence must be "daily" or "weekly"' using errcode = '22023';
    end if;
    if p_weekday is not null and p_weekday not between 0 and 6 then
        raise exception 'p_weekday must be 0 to 6' using errcode = '22023';
    end if;
    if p_member_ids is null or jsonb_typeof(p_member_ids) <> 'array' or jsonb_array_length(p_member_ids) > 100 then
        raise exception 'p_member_ids must be a list of members' using errcode = '22023';
    end if;
    begin
        select coalesce(array_agg(distinct (e #>> '{}')::uuid), '{}') into v_members
        from jsonb_array_elements(p_member_ids) e;
    exception when invalid_text_representation or cannot_coerce then
        raise exception 'p_member_ids must hold user ids' using errcode = '22023';
    end;
    if exists (select 1 from unnest(v_members) u
               where not exists (select 1 from group_members m where m.space_id = p_space and m.user_id = u)) then
        raise exception 'p_member_ids names someone outside the space' using errcode = '22023';
    end if;
    if exists (select 1 from group_chores c where c.id = p_id and c.space_id <> p_space) then
        raise exception 'duty not found' using errcode = 'P0002';
    end if;
    insert into group_chores (id, space_id, title, member_ids, cadence, weekday, anchor_day)
    values (p_id, p_space, internal.required_text(p_title, 200, 'p_title'), v_members, p_cadence,
            p_weekday, p_anchor_day)
    on conflict (id) do update
    set title = excluded.title, member_ids = excluded.member_ids, cadence = excluded.cadence,
        weekday = excluded.weekday, anchor_day = excluded.anchor_day, updated_at = now();
    return internal.group_state(v_me);
end
$$;

-- group_set_chore_done {p_id, p_period, p_done} -> {spaces}
create or replace function public.group_set_chore_done(p_id uuid, p_period date, p_done boolean) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    if not exists (select 1 from group_chores c join group_members m on m.space_id = c.space_id
                   where c.id = p_id and m.user_id = v_me) then
        raise exception 'duty not found' using errcode = 'P0002';
    end if;
    if p_period is null or p_done is null then
        raise exception 'p_period and p_done are required' using errcode = '22023';
    end if;
    if p_done then
        insert into group_chore_done (chore_id, period, done_by) values (p_id, p_period, v_me)
        on conflict (chore_id, period) do update set done_by = excluded.done_by, done_at = now();
    else
        delete from group_chore_done where chore_id = p_id and period = p_period;
    end if;
    return internal.group_state(v_me);
end
$$;

-- group_upsert_countdown {p_space, p_id, p_payload: {title, date, ...}} -> {spaces}
create or replace function public.group_upsert_countdown(p_space uuid, p_id uuid, p_payload jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.require_group_member(p_space);
    v_payload jsonb := internal.dated_payload(p_payload);
begin
    if p_id is null then
        raise exception 'p_id is required' using errcode = '22023';
    end if;
    if exists (select 1 from group_countdowns c where c.id = p_id and c.space_id <> p_space) then
        raise exception 'countdown not found' using errcode = 'P0002';
    end if;
    insert into group_countdowns (id, space_id, payload) values (p_id, p_space, v_payload)
    on conflict (id) do update set payload = excluded.payload, updated_at = now();
    return internal.group_state(v_me);
end
$$;

-- group_delete_countdown {p_space, p_id} -> {spaces}
create or replace function public.group_delete_countdown(p_space uuid, p_id uuid) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.require_group_member(p_space);
begin
    if exists (select 1 from group_countdowns c where c.id = p_id and c.space_id <> p_space) then
        raise exception 'countdown not found' using errcode = 'P0002';
    end if;
    delete from group_countdowns where id = p_id and space_id = p_space;
    return internal.group_state(v_me);
end
$$;

-- ---------------------------------------------------------------- couples

-- {space: {id, paired, inviteCode} | null, partner: {userId, displayName} | null,
--  partnerPeriod: {enabled, since, next, phase} | null (only while the partner
--  shares it), partnerStatus, myStatus, lastNudgeAt, items, anniversaries}
create or replace function internal.couple_state(p_me uuid) returns jsonb
    language plpgsql stable
    set search_path = internal, public, pg_temp
as $$
declare
    v_space couple_spaces;
    v_partner uuid;
begin
    select s.* into v_space from couple_spaces s join couple_members m on m.space_id = s.id
    where m.user_id = p_me;
    if not found then
        return jsonb_build_object('space', null, 'partner', null, 'partnerPeriod', null,
                                  'items', '[]'::jsonb, 'anniversaries', '[]'::jsonb);
    end if;
    select m.user_id into v_partner from couple_members m where m.space_id = v_space.id and m.user_id <> p_me;
    return jsonb_build_object(
        'space', jsonb_build_object('id', v_space.id, 'paired', v_partner is not null,
                                    'inviteCode', v_space.invite_code),
        'partner', case when v_partner is null then null
                        else jsonb_build_object('userId', v_partner,
                                                'displayName', internal.display_name_of(v_partner)) end,
        'partnerPeriod', (select jsonb_build_object('enabled', true, 'since', ps.since, 'next', ps.next_start,
                                                    'phase', ps.phase, 'updatedAt', ps.updated_at)
                          from couple_period_shares ps
                          where ps.space_id = v_space.id and ps.user_id = v_partner),
        'partnerStatus', (select jsonb_build_object('day', st.day, 'mood', st.mood, 'done', st.done,
                                                    'total', st.total, 'updatedAt', st.updated_at)
                          from couple_status st where st.space_id = v_space.id and st.user_id = v_partner),
        'myStatus', (select jsonb_build_object('day', st.day, 'mood', st.mood, 'done', st.done,
                                               'total', st.total, 'updatedAt', st.updated_at)
                     from couple_status st where st.space_id = v_space.id and st.user_id = p_me),
        'lastNudgeAt', (select max(n.created_at) from couple_nudges n
                        where n.space_id = v_space.id and n.to_user = p_me),
        'items', (select coalesce(jsonb_agg(jsonb_build_object('id', i.id, 'title', i.title, 'done', i.done,
                                                               'templateKey', i.template_key)
                                            order by i.created_at, i.id), '[]'::jsonb)
                  from couple_items i where i.space_id = v_space.id),
        'anniversaries', (select coalesce(jsonb_agg(a.payload || jsonb_build_object('id', a.id)
                                                    order by a.payload ->> 'date', a.id), '[]'::jsonb)
                          from couple_anniversaries a where a.space_id = v_space.id));
end
$$;
revoke all on function internal.couple_state(uuid) from public;

-- The caller's couple space, or an error; p_paired asks for a partner too.
create or replace function internal.require_couple_space(p_paired boolean) returns uuid
    language plpgsql stable
    set search_path = internal, public, pg_temp
as $$
declare
    v_space uuid;
begin
    select m.space_id into v_space from couple_members m where m.user_id = internal.caller();
    if v_space is null then
        raise exception 'no couple space' using errcode = 'P0002';
    end if;
    if p_paired and (select count(*) from couple_members m where m.space_id = v_space) < 2 then
        raise exception 'couple space is not paired' using errcode = '55000';
    end if;
    return v_space;
end
$$;
revoke all on function internal.require_couple_space(boolean) from public;

-- couple_get_state {} -> couple state
create or replace function public.couple_get_state() returns jsonb
    language sql stable security definer
    set search_path = internal, public, pg_temp
as $$ select internal.couple_state(internal.caller()) $$;

-- couple_create_invite {} -> couple state. Makes the caller's unpaired
-- space (and its code) when missing.
create or replace function public.couple_create_invite() returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid;
begin
    select m.space_id into v_space from couple_members m where m.user_id = v_me;
    if v_space is null then
        insert into couple_spaces default values returning id into v_space;
        insert into couple_members (space_id, user_id) values (v_space, v_me);
    elsif (select count(*) from couple_members m where m.space_id = v_space) > 1 then
        raise exception 'already paired' using errcode = '55000';
    end if;
    loop
        begin
            update couple_spaces set invite_code = coalesce(invite_code, internal.new_space_code())
            where id = v_space;
            exit;
        exception when unique_violation then
            -- another space drew the same code; draw again
        end;
    end loop;
    return internal.couple_state(v_me);
end
$$;

-- couple_request_join {p_code} -> couple state. Pairs the caller with the
-- owner of an unpaired space; the caller's own unpaired space goes away.
create or replace function public.couple_request_join(p_code text) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_code text := internal.space_code(p_code);
    v_target uuid;
    v_partner uuid;
    v_own uuid;
begin
    if v_code = '' then
        raise exception 'p_code is empty' using errcode = '22023';
    end if;
    select id into v_target from couple_spaces where invite_code = v_code for update;
    if v_target is null then
        raise exception 'no couple space has this code' using errcode = 'P0002';
    end if;
    select m.space_id into v_own from couple_members m where m.user_id = v_me;
    if v_own = v_target then
        raise exception 'this is your own code' using errcode = '22023';
    end if;
    if (select count(*) from couple_members m where m.space_id = v_target) <> 1 then
        raise exception 'couple space is already paired' using errcode = '55000';
    end if;
    select m.user_id into v_partner from couple_members m where m.space_id = v_target;
    if internal.blocked_with_caller(v_partner) then
        raise exception 'code not usable' using errcode = '42501';
    end if;
    if v_own is not null then
        if (select count(*) from couple_members m where m.space_id = v_own) > 1 then
            raise exception 'already paired' using errcode = '55000';
        end if;
        -- What the caller collected alone comes along into the shared space.
        update couple_items set space_id = v_target where space_id = v_own;
        update couple_anniversaries set space_id = v_target where space_id = v_own;
        update couple_period_shares set space_id = v_target where space_id = v_own;
        delete from couple_members where user_id = v_me;
    end if;
    insert into couple_members (space_id, user_id) values (v_target, v_me);
    update couple_spaces set paired_at = now(), invite_code = null where id = v_target;
    return internal.couple_state(v_me);
end
$$;

-- couple_send_nudge {} -> couple state ("miss you" to the partner)
create or replace function public.couple_send_nudge() returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(true);
begin
    insert into couple_nudges (space_id, from_user, to_user)
    select v_space, v_me, m.user_id from couple_members m where m.space_id = v_space and m.user_id <> v_me;
    return internal.couple_state(v_me);
end
$$;

-- couple_leave {} -> couple state. The partner keeps the space, unpaired.
create or replace function public.couple_leave() returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
begin
    delete from couple_members where space_id = v_space and user_id = v_me;
    delete from couple_status where space_id = v_space and user_id = v_me;
    delete from couple_period_shares where space_id = v_space and user_id = v_me;
    update couple_spaces set paired_at = null where id = v_space;
    return internal.couple_state(v_me);
end
$$;

-- couple_publish_status {p_day, p_mood, p_done, p_total, p_locale} -> couple state
create or replace function public.couple_publish_status(
    p_day date, p_mood text, p_done integer, p_total integer, p_locale text) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
begin
    if p_day is null or p_done is null or p_total is null
       or p_done not between 0 and 100000 or p_total not between 0 and 100000
       or char_length(coalesce(p_locale, '')) > 35 then
        raise exception 'p_day, p_done (0..100000), p_total (0..100000) and p_locale are required'
            using errcode = '22023';
    end if;
    insert into couple_status (space_id, user_id, day, mood, done, total, locale)
    values (v_space, v_me, p_day, internal.required_text(p_mood, 16, 'p_mood'), p_done, p_total, p_locale)
    on conflict (space_id, user_id) do update
    set day = excluded.day, mood = excluded.mood, done = excluded.done, total = excluded.total,
        locale = excluded.locale, updated_at = now();
    return internal.couple_state(v_me);
end
$$;

-- couple_upsert_anniversary {p_id, p_payload: {title, date, ...}} -> couple state
create or replace function public.couple_upsert_anniversary(p_id uuid, p_payload jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
    v_payload jsonb := internal.dated_payload(p_payload);
begin
    if p_id is null then
        raise exception 'p_id is required' using errcode = '22023';
    end if;
    if exists (select 1 from couple_anniversaries a where a.id = p_id and a.space_id <> v_space) then
        raise exception 'anniversary not found' using errcode = 'P0002';
    end if;
    insert into couple_anniversaries (id, space_id, payload) values (p_id, v_space, v_payload)
    on conflict (id) do update set payload = excluded.payload, updated_at = now();
    return internal.couple_state(v_me);
end
$$;

-- couple_delete_anniversary {p_id} -> couple state
create or replace function public.couple_delete_anniversary(p_id uuid) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
begin
    if exists (select 1 from couple_anniversaries a where a.id = p_id and a.space_id <> v_space) then
        raise exception 'anniversary not found' using errcode = 'P0002';
    end if;
    delete from couple_anniversaries where id = p_id and space_id = v_space;
    return internal.couple_state(v_me);
end
$$;

-- couple_add_items {p_titles, p_template_keys: list (one per title) or null} -> couple state
create or replace function public.couple_add_items(p_titles jsonb, p_template_keys jsonb) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
    v_titles text[] := internal.title_list(p_titles);
begin
    if p_template_keys is not null and jsonb_typeof(p_template_keys) <> 'null'
       and (jsonb_typeof(p_template_keys) <> 'array'
            or jsonb_array_length(p_template_keys) <> cardinality(v_titles)) then
        raise exception 'p_template_keys must be null or one key per title' using errcode = '22023';
    end if;
    insert into couple_items (space_id, title, template_key, created_by)
    select v_space, t.title,
           case when jsonb_typeof(p_template_keys) = 'array' then left(p_template_keys ->> (t.n - 1)::integer, 64) end,
           v_me
    from unnest(v_titles) with ordinality as t(title, n);
    return internal.couple_state(v_me);
end
$$;

-- couple_update_item {p_id, p_title (null keeps it), p_done (null keeps it)} -> couple state
create or replace function public.couple_update_item(p_id uuid, p_title text, p_done boolean) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
begin
    update couple_items
    set title = case when p_title is null then title else internal.required_text(p_title, 500, 'p_title') end,
        done = coalesce(p_done, done),
        updated_at = now()
    where id = p_id and space_id = v_space;
    if not found then
        raise exception 'item not found' using errcode = 'P0002';
    end if;
    return internal.couple_state(v_me);
end
$$;

-- couple_delete_item {p_id} -> couple state
create or replace function public.couple_delete_item(p_id uuid) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
begin
    if exists (select 1 from couple_items i where i.id = p_id and i.space_id <> v_space) then
        raise exception 'item not found' using errcode = 'P0002';
    end if;
    delete from couple_items where id = p_id and space_id = v_space;
    return internal.couple_state(v_me);
end
$$;

-- couple_set_period_share {p_enabled, p_since, p_next, p_phase} -> couple
-- state. The caller shares a summary of their cycle with the partner, or
-- stops sharing it (which forgets the summary).
create or replace function public.couple_set_period_share(
    p_enabled boolean, p_since date, p_next date, p_phase text) returns jsonb
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_space uuid := internal.require_couple_space(false);
begin
    if p_enabled is null then
        raise exception 'p_enabled must be true or false' using errcode = '22023';
    end if;
    if not p_enabled then
        delete from couple_period_shares where space_id = v_space and user_id = v_me;
        return internal.couple_state(v_me);
    end if;
    if p_phase is not null and p_phase not in ('menstrual', 'ovulation', 'fertile', 'follicular', 'luteal') then
        raise exception 'p_phase must be menstrual, ovulation, fertile, follicular or luteal' using errcode = '22023';
    end if;
    insert into couple_period_shares (space_id, user_id, since, next_start, phase)
    values (v_space, v_me, p_since, p_next, p_phase)
    on conflict (space_id, user_id) do update
    set since = excluded.since, next_start = excluded.next_start, phase = excluded.phase, updated_at = now();
    return internal.couple_state(v_me);
end
$$;

do $$
declare
    f regprocedure;
begin
    for f in select p.oid::regprocedure from pg_proc p
             where p.pronamespace = 'public'::regnamespace
               and (p.proname like 'group\_%' or p.proname like 'couple\_%') loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to quillora_user', f);
    end loop;
end
$$;
