-- Friends, invite codes, one-to-one chat, blocking, reports and shared
-- tasks. Most of these rows concern two users; the policies give each party
-- exactly the reads and changes the client makes, and the procedures carry
-- every change that needs the other party's rows.

create table public.friendships (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users(id) on delete cascade,
    friend_id uuid not null references auth.users(id) on delete cascade,
    status text not null default 'pending' check (status in ('pending', 'accepted', 'rejected')),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    check (user_id <> friend_id)
);
-- One row per pair, whichever of the two asked.
create unique index friendships_pair on public.friendships
    (least(user_id, friend_id), greatest(user_id, friend_id));
create index friendships_user on public.friendships (user_id);
create index friendships_friend on public.friendships (friend_id);
create trigger stamp_updated_at before update on public.friendships
    for each row execute function internal.stamp_updated_at();

create table public.user_blocks (
    blocker_id uuid not null references auth.users(id) on delete cascade,
    blocked_id uuid not null references auth.users(id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (blocker_id, blocked_id),
    check (blocker_id <> blocked_id)
);
create index user_blocks_blocked on public.user_blocks (blocked_id);
call internal.guard_table('public.user_blocks', 'blocker_id');
grant select, insert (blocker_id, blocked_id), delete on public.user_blocks to quillora_user;

-- Whether the caller and another user have an accepted friendship, and
-- whether either blocks the other. They run as the schema owner because the
-- policies that ask them are evaluated for the caller, who cannot read the
-- other user's blocks.
create or replace function internal.is_friend_of_caller(p_other uuid) returns boolean
    language sql stable security definer
    set search_path = public, pg_temp
as $$
    select exists (
        select 1 from friendships f
        where f.status = 'accepted'
          and ((f.user_id = auth.uid() and f.friend_id = p_other)
            or (f.user_id = p_other and f.friend_id = auth.uid())))
$$;
revoke all on function internal.is_friend_of_caller(uuid) from public;
grant execute on function internal.is_friend_of_caller(uuid) to quillora_user;

create or replace function internal.blocked_with_caller(p_other uuid) returns boolean
    language sql stable security definer
    set search_path = public, pg_temp
as $$
    select exists (
        select 1 from user_blocks b
        where (b.blocker_id = auth.uid() and b.blocked_id = p_other)
           or (b.blocker_id = p_other and b.blocked_id = auth.uid()))
$$;
revoke all on function internal.blocked_with_caller(uuid) from public;
grant execute on function internal.blocked_with_caller(uuid) to quillora_user;

-- Friendships: both parties read and delete the row; the requester creates
-- it pending and may reopen it after a rejection; only the addressee answers
-- a pending request. Nobody can ask a user they block or who blocks them.
call internal.guard_table('public.friendships', null);
create policy parties_read on public.friendships for select to quillora_user
    using (user_id = (select auth.uid()) or friend_id = (select auth.uid()));
create policy parties_delete on public.friendships for delete to quillora_user
    using (user_id = (select auth.uid()) or friend_id = (select auth.uid()));
create policy requester_asks on public.friendships for insert to quillora_user
    with check (user_id = (select auth.uid()) and status = 'pending'
                and not internal.blocked_with_caller(friend_id));
create policy status_changes on public.friendships for update to quillora_user
    using ((user_id = (select auth.uid()) and status = 'rejected')
        or (friend_id = (select auth.uid()) and status = 'pending'))
    with check ((user_id = (select auth.uid()) and status = 'pending'
                 and not internal.blocked_with_caller(friend_id))
             or (friend_id = (select auth.uid()) and status = 'rejected')
             or (friend_id = (select auth.uid()) and status = 'accepted'
                 and not internal.blocked_with_caller(user_id)));
grant select, insert (user_id, friend_id, status), update (status), delete
    on public.friendships to quillora_user;

create table public.friend_invites (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users(id) on delete cascade,
    invite_code text not null unique check (invite_code ~ '^[A-Z0-9]{4,12}$'),
    expires_at timestamptz not null,
    created_at timestamptz not null default now()
);
create index friend_invites_user on public.friend_invites (user_id);
call internal.guard_table('public.friend_invites', 'user_id');
grant select, insert (user_id, invite_code, expires_at) on public.friend_invites to quillora_user;

-- A code lives at most 30 days, whatever the client's clock asked for.
create or replace function internal.cap_invite_expiry() returns trigger
    language plpgsql
    set search_path = pg_catalog, pg_temp
as $$
begin
    new.expires_at := least(new.expires_at, now() + interval '30 days');
    return new;
end
$$;
revoke all on function internal.cap_invite_expiry() from public;
create trigger cap_invite_expiry before insert on public.friend_invites
    for each row execute function internal.cap_invite_expiry();

-- Uses of invite codes, successful or refused, for the rate limit of
-- use_friend_invite (which records its successes; the server records the
-- refusals through internal.note_refused_call, since a refusal rolls back
-- everything the procedure wrote). Rows older than the window are dropped.
create table internal.invite_attempts (
    id bigserial primary key,
    user_id uuid not null references auth.users(id) on delete cascade,
    at timestamptz not null default clock_timestamp()
);
create index invite_attempts_user on internal.invite_attempts (user_id, at);
call internal.guard_table('internal.invite_attempts', null);

-- Called by the server, as the schema owner, after a procedure refused a
-- caller; keeps what a rate limit needs to count.
create or replace function internal.note_refused_call(p_user uuid, p_procedure text, p_sqlstate text)
    returns void
    language plpgsql
    set search_path = internal, public, pg_temp
as $$
begin
    -- 55000 is the rate limit's own answer (counting it would keep a user
    -- who waits and retries locked out for good) and the answer to a friend's
    -- code, which guesses nothing.
    if p_procedure = 'use_friend_invite' and p_sqlstate is distinct from '55000' and p_user is not null then
        insert into invite_attempts (user_id) values (p_user);
    end if;
end
$$;
revoke all on function internal.note_refused_call(uuid, text, text) from public;

create table public.messages (
    id uuid primary key default gen_random_uuid(),
    sender_id uuid not null references auth.users(id) on delete cascade,
    receiver_id uuid not null references auth.users(id) on delete cascade,
    content_type text not null check (content_type in ('text', 'image')),
    content text not null check (char_length(content) <= 8000),
    metadata jsonb not null default '{}'::jsonb check (jsonb_typeof(metadata) = 'object'),
    is_read boolean not null default false,
    created_at timestamptz not null default now(),
    check (sender_id <> receiver_id)
);
create index messages_pair on public.messages (sender_id, receiver_id, created_at desc);
create index messages_receiver on public.messages (receiver_id, sender_id) where not is_read;
-- Storage looks up the message that shares a chat picture on every read.
create index messages_attachment on public.messages ((metadata ->> 'attachmentPath'))
    where (metadata ->> 'attachmentPath') is not null;
-- Both parties read the conversation; only friends who do not block each
-- other write to it, as themselves; only the receiver marks messages read.
call internal.guard_table('public.messages', null);
create policy parties_read on public.messages for select to quillora_user
    using (sender_id = (select auth.uid()) or receiver_id = (select auth.uid()));
create policy sender_writes on public.messages for insert to quillora_user
    with check (sender_id = (select auth.uid())
                and internal.is_friend_of_caller(receiver_id)
                and not internal.blocked_with_caller(receiver_id));
create policy receiver_marks_read on public.messages for update to quillora_user
    using (receiver_id = (select auth.uid())) with check (receiver_id = (select auth.uid()));
grant select, insert (sender_id, receiver_id, content_type, content, metadata), update (is_read)
    on public.messages to quillora_user;

-- A user's list of conversations, kept by the server as messages arrive;
-- each user may drop their own entry (blocking does).
create table public.chat_sessions (
    user_id uuid not null references auth.users(id) on delete cascade,
    peer_id uuid not null references auth.users(id) on delete cascade,
    last_message_at timestamptz not null default now(),
    created_at timestamptz not null default now(),
    primary key (user_id, peer_id)
);
call internal.guard_table('public.chat_sessions', 'user_id');
grant select, delete on public.chat_sessions to quillora_user;

create or replace function internal.note_chat_session() returns trigger
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
begin
    insert into chat_sessions (user_id, peer_id, last_message_at)
    values (new.sender_id, new.receiver_id, new.created_at),
           (new.receiver_id, new.sender_id, new.created_at)
    on conflict (user_id, peer_id) do update set last_message_at = excluded.last_message_at;
    return new;
end
$$;
revoke all on function internal.note_chat_session() from public;
create trigger note_chat_session after insert on public.messages
    for each row execute function internal.note_chat_session();

create table public.user_reports (
    id uuid primary key default gen_random_uuid(),
    reporter_id uuid not null references auth.users(id) on delete cascade,
    reported_user_id uuid not null references auth.users(id) on delete cascade,
    reason text not null check (reason in ('harassment', 'hate', 'sexual', 'violence', 'spam', 'other')),
    details text check (char_length(details) <= 1000),
    message_id uuid references public.messages(id) on delete set null,
    created_at timestamptz not null default now(),
    check (reporter_id <> reported_user_id)
);
call internal.guard_table('public.user_reports', 'reporter_id');
-- A reported message must be one of the two users' conversation.
create policy reported_message_is_theirs on public.user_reports as restrictive for insert to quillora_user
    with check (message_id is null or exists (
        select 1 from public.messages m
        where m.id = message_id
          and ((m.sender_id = reported_user_id and m.receiver_id = reporter_id)
            or (m.sender_id = reporter_id and m.receiver_id = reported_user_id))));
grant select, insert (reporter_id, reported_user_id, reason, details, message_id)
    on public.user_reports to quillora_user;

-- Shared tasks: read by both parties, changed only through the procedures.
create table public.task_assignments (
    id uuid primary key default gen_random_uuid(),
    assigner_id uuid not null references auth.users(id) on delete cascade,
    assignee_id uuid not null references auth.users(id) on delete cascade,
    source_task_id text not null check (char_length(source_task_id) between 1 and 128),
    status text not null default 'pending'
        check (status in ('pending', 'accepted', 'completed', 'rejected', 'retracted', 'abandoned')),
    task_snapshot jsonb not null default '{}'::jsonb check (jsonb_typeof(task_snapshot) = 'object'),
    accepted_task_id text check (char_length(accepted_task_id) between 1 and 128),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    completed_at timestamptz,
    nudged_at timestamptz,
    check (assigner_id <> assignee_id)
);
create index task_assignments_assigner on public.task_assignments (assigner_id, created_at desc);
create index task_assignments_assignee on public.task_assignments (assignee_id, created_at desc);
-- A task is shared at most once at a time.
create unique index task_assignments_open on public.task_assignments (assigner_id, source_task_id)
    where status in ('pending', 'accepted');
-- Open shares between two users are abandoned when their friendship ends or
-- either blocks the other; both sides then drop the shared copy.
create or replace function internal.abandon_shared_tasks() returns trigger
    language plpgsql security definer
    set search_path = public, pg_temp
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
    update task_assignments set status = 'abandoned', updated_at = now()
    where status in ('pending', 'accepted')
      and ((assigner_id = a and assignee_id = b) or (assigner_id = b and assignee_id = a));
    return null;
end
$$;
revoke all on function internal.abandon_shared_tasks() from public;
create trigger abandon_shared_tasks after delete on public.friendships
    for each row execute function internal.abandon_shared_tasks();
create trigger abandon_shared_tasks after insert on public.user_blocks
    for each row execute function internal.abandon_shared_tasks();

call internal.guard_table('public.task_assignments', null);
create policy parties_read on public.task_assignments for select to quillora_user
    using (assigner_id = (select auth.uid()) or assignee_id = (select auth.uid()));
grant select on public.task_assignments to quillora_user;

-- get_related_profiles {p_user_ids: [uuid, ...] (at most 100)}
--   -> [{id, display_name}] of those users the caller is connected to: the
--   caller, users with a friendship row (any state) with the caller, users
--   the caller blocks, and the other party of a shared task.
create or replace function public.get_related_profiles(p_user_ids jsonb) returns jsonb
    language plpgsql stable security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_ids uuid[];
begin
    if p_user_ids is null or jsonb_typeof(p_user_ids) <> 'array' then
        raise exception 'p_user_ids must be a list of user ids' using errcode = '22023';
    end if;
    if jsonb_array_length(p_user_ids) > 100 then
        raise exception 'p_user_ids holds more than 100 ids' using errcode = '22023';
    end if;
    begin
        select coalesce(array_agg(distinct (e #>> '{}')::uuid), '{}') into v_ids
        from jsonb_array_elements(p_user_ids) e;
    exception when invalid_text_representation or cannot_coerce then
        raise exception 'p_user_ids must hold user ids' using errcode = '22023';
    end;
    return coalesce((
        select jsonb_agg(jsonb_build_object('id', p.id, 'display_name', p.display_name) order by p.id)
        from profiles p
        where p.id = any (v_ids)
          and (p.id = v_me
               or exists (select 1 from friendships f
                          where (f.user_id = v_me and f.friend_id = p.id)
                             or (f.user_id = p.id and f.friend_id = v_me))
               or exists (select 1 from user_blocks b where b.blocker_id = v_me and b.blocked_id = p.id)
               or exists (select 1 from task_assignments a
                          where (a.assigner_id = v_me and a.assignee_id = p.id)
                             or (a.assigner_id = p.id and a.assignee_id = v_me)))), '[]'::jsonb);
end
$$;
revoke all on function public.get_related_profiles(jsonb) from public;
grant execute on function public.get_related_profiles(jsonb) to quillora_user;

-- search_public_profiles {p_query: 2..64 characters} -> [{id, display_name}]:
-- up to 20 users whose name contains the text (any case) or whose player id
-- ("#QL-" and the first 8 digits of the id) it is; never the caller, nor a
-- user either side blocks.
create or replace function public.search_public_profiles(p_query text) returns jsonb
    language plpgsql stable security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_query text := btrim(coalesce(p_query, ''));
    v_pattern text;
    v_player text;
begin
    if char_length(v_query) not between 2 and 64 then
        raise exception 'p_query must be 2 to 64 characters' using errcode = '22023';
    end if;
    v_pattern := '%' || replace(replace(replace(v_query, '\', '\\'), '%', '\%'), '_', '\_') || '%';
    v_player := lower(substring(v_query from '^(?:#?[Qq][Ll]-)?([0-9A-Fa-f]{8})$'));
    return coalesce((
        select jsonb_agg(jsonb_build_object('id', r.id, 'display_name', r.display_name)
                         order by r.display_name, r.id)
        from (select p.id, p.display_name
              from profiles p
              where p.id <> v_me
                and (p.display_name ilike v_pattern
                     or (v_player is not null and left(p.id::text, 8) = v_player))
                and not exists (select 1 from user_blocks b
                                where (b.blocker_id = v_me and b.blocked_id = p.id)
                                   or (b.blocker_id = p.id and b.blocked_id = v_me))
              order by p.display_name, p.id
              limit 20) r), '[]'::jsonb);
end
$$;
revoke all on function public.search_public_profiles(text) from public;
grant execute on function public.search_public_profiles(text) to quillora_user;

-- use_friend_invite {p_invite_code} -> nothing. Using a friend's code that
-- has not expired sends them a friend request (or accepts the one they sent);
-- between friends it answers 55000 "already friends".
create or replace function public.use_friend_invite(p_invite_code text) returns void
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_code text := upper(btrim(coalesce(p_invite_code, '')));
    v_inviter uuid;
    v_row friendships;
begin
    -- Codes are short: at most 10 uses or refused tries per 10 minutes keep
    -- them from being guessed.
    perform pg_advisory_xact_lock(hashtext('invite-attempts:' || v_me::text));
    delete from internal.invite_attempts where user_id = v_me and at < now() - interval '10 minutes';
    if (select count(*) from internal.invite_attempts where user_id = v_me) >= 10 then
        raise exception 'too many invite code attempts; try again in 10 minutes' using errcode = '55000';
    end if;
    insert into internal.invite_attempts (user_id) values (v_me);
    if v_code !~ '^[A-Z0-9]{4,12}$' then
        raise exception 'invite code must be 4 to 12 letters or digits' using errcode = '22023';
    end if;
    select i.user_id into v_inviter from friend_invites i
    where i.invite_code = v_code and i.expires_at > now();
    if v_inviter is null then
        raise exception 'invite code not found or expired' using errcode = 'P0002';
    end if;
    if v_inviter = v_me then
        raise exception 'this is your own invite code' using errcode = '22023';
    end if;
    if internal.blocked_with_caller(v_inviter) then
        raise exception 'invite code not usable' using errcode = '42501';
    end if;
    select * into v_row from friendships f
    where (f.user_id = v_me and f.friend_id = v_inviter) or (f.user_id = v_inviter and f.friend_id = v_me)
    for update;
    if found then
        -- Nothing would change between friends, so the caller hears that
        -- rather than a request it could take for sent.
        if v_row.status = 'accepted' then
            raise exception 'already friends' using errcode = '55000';
        end if;
        if v_row.status = 'pending' and v_row.user_id = v_me then
            return;
        end if;
        if v_row.status = 'pending' then
            update friendships set status = 'accepted' where id = v_row.id;
            return;
        end if;
        delete from friendships where id = v_row.id;
    end if;
    insert into friendships (user_id, friend_id, status) values (v_me, v_inviter, 'pending');
end
$$;
revoke all on function public.use_friend_invite(text) from public;
grant execute on function public.use_friend_invite(text) to quillora_user;

-- block_user {p_blocked_id} -> nothing. In one transaction: the block (a
-- second one is no error), the end of any friendship between the two and the
-- caller's conversation entry. Open shared tasks and parcel sharing end
-- through the triggers on the block and on the friendship.
create or replace function public.block_user(p_blocked_id uuid) returns void
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    if p_blocked_id is null or p_blocked_id = v_me then
        raise exception 'p_blocked_id must name another user' using errcode = '22023';
    end if;
    if not exists (select 1 from auth.users u where u.id = p_blocked_id) then
        raise exception 'user not found' using errcode = 'P0002';
    end if;
    insert into user_blocks (blocker_id, blocked_id) values (v_me, p_blocked_id)
    on conflict (blocker_id, blocked_id) do nothing;
    delete from friendships
    where (user_id = v_me and friend_id = p_blocked_id) or (user_id = p_blocked_id and friend_id = v_me);
    delete from chat_sessions where user_id = v_me and peer_id = p_blocked_id;
end
$$;
revoke all on function public.block_user(uuid) from public;
grant execute on function public.block_user(uuid) to quillora_user;

-- create_task_assignment {p_assignee_id, p_source_task_id, p_task_snapshot}
--   -> the new task_assignments row, "pending". The assignee must be an
--   accepted friend; a task is shared once at a time.
create or replace function public.create_task_assignment(
    p_assignee_id uuid, p_source_task_id text, p_task_snapshot jsonb) returns jsonb
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_row task_assignments;
begin
    if p_assignee_id is null or p_assignee_id = v_me then
        raise exception 'p_assignee_id must name another user' using errcode = '22023';
    end if;
    if p_source_task_id is null or char_length(p_source_task_id) not between 1 and 128 then
        raise exception 'p_source_task_id must be 1 to 128 characters' using errcode = '22023';
    end if;
    if p_task_snapshot is null or jsonb_typeof(p_task_snapshot) <> 'object'
       or octet_length(p_task_snapshot::text) > 1000000 then
        raise exception 'p_task_snapshot must be a task record' using errcode = '22023';
    end if;
    if not internal.is_friend_of_caller(p_assignee_id) or internal.blocked_with_caller(p_assignee_id) then
        raise exception 'tasks can be shared only with friends' using errcode = '42501';
    end if;
    begin
        insert into task_assignments (assigner_id, assignee_id, source_task_id, task_snapshot)
        values (v_me, p_assignee_id, p_source_task_id, p_task_snapshot)
        returning * into v_row;
    exception when unique_violation then
        raise exception 'this task is already shared' using errcode = '55000';
    end;
    return to_jsonb(v_row);
end
$$;
revoke all on function public.create_task_assignment(uuid, text, jsonb) from public;
grant execute on function public.create_task_assignment(uuid, text, jsonb) to quillora_user;

-- The caller's side of one assignment, locked for the change, or an error.
create or replace function internal.assignment_for_caller(p_assignment_id uuid, p_role text)
    returns task_assignments
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_row task_assignments;
begin
    select * into v_row from task_assignments a
    where a.id = p_assignment_id
      and ((p_role in ('assigner', 'either') and a.assigner_id = v_me)
        or (p_role in ('assignee', 'either') and a.assignee_id = v_me))
    for update;
    if not found then
        raise exception 'shared task not found' using errcode = 'P0002';
    end if;
    return v_row;
end
$$;
revoke all on function internal.assignment_for_caller(uuid, text) from public;

-- respond_to_task_assignment {p_assignment_id, p_accept, p_accepted_task_id}
--   -> the changed row. Only the assignee answers, and only while pending.
create or replace function public.respond_to_task_assignment(
    p_assignment_id uuid, p_accept boolean, p_accepted_task_id text) returns jsonb
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_row task_assignments := internal.assignment_for_caller(p_assignment_id, 'assignee');
begin
    if p_accept is null then
        raise exception 'p_accept must be true or false' using errcode = '22023';
    end if;
    if v_row.status <> 'pending' then
        raise exception 'shared task is %', v_row.status using errcode = '55000';
    end if;
    if p_accept and (p_accepted_task_id is null or char_length(p_accepted_task_id) not between 1 and 128) then
        raise exception 'p_accepted_task_id must be 1 to 128 characters' using errcode = '22023';
    end if;
    update task_assignments
    set status = case when p_accept then 'accepted' else 'rejected' end,
        accepted_task_id = case when p_accept then p_accepted_task_id end,
        updated_at = now()
    where id = v_row.id
    returning * into v_row;
    return to_jsonb(v_row);
end
$$;
revoke all on function public.respond_to_task_assignment(uuid, boolean, text) from public;
grant execute on function public.respond_to_task_assignment(uuid, boolean, text) to quillora_user;

-- cancel_task_assignment {p_assignment_id} -> nothing. The assigner withdraws
-- a pending or accepted share.
create or replace function public.cancel_task_assignment(p_assignment_id uuid) returns void
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_row task_assignments := internal.assignment_for_caller(p_assignment_id, 'assigner');
begin
    if v_row.status not in ('pending', 'accepted') then
        raise exception 'shared task is %', v_row.status using errcode = '55000';
    end if;
    update task_assignments set status = 'retracted', updated_at = now() where id = v_row.id;
end
$$;
revoke all on function public.cancel_task_assignment(uuid) from public;
grant execute on function public.cancel_task_assignment(uuid) to quillora_user;

-- set_task_assignment_completion {p_assignment_id, p_completed} -> nothing.
-- The assignee, or the assigner of a "together" task, marks an accepted
-- share complete or reopens a completed one.
create or replace function public.set_task_assignment_completion(
    p_assignment_id uuid, p_completed boolean) returns void
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_row task_assignments := internal.assignment_for_caller(p_assignment_id, 'either');
    v_wanted text;
    v_from text;
begin
    if p_completed is null then
        raise exception 'p_completed must be true or false' using errcode = '22023';
    end if;
    v_wanted := case when p_completed then 'completed' else 'accepted' end;
    v_from := case when p_completed then 'accepted' else 'completed' end;
    if v_row.assignee_id <> auth.uid() and v_row.task_snapshot ->> 'collaborationMode' = 'help' then
        raise exception 'only the helper completes this shared task' using errcode = '42501';
    end if;
    if v_row.status = v_wanted then
        return;
    end if;
    if v_row.status <> v_from then
        raise exception 'shared task is %', v_row.status using errcode = '55000';
    end if;
    update task_assignments
    set status = v_wanted,
        completed_at = case when p_completed then now() end,
        updated_at = now()
    where id = v_row.id;
end
$$;
revoke all on function public.set_task_assignment_completion(uuid, boolean) from public;
grant execute on function public.set_task_assignment_completion(uuid, boolean) to quillora_user;

-- send_task_nudge {p_assignment_id} -> nothing. The assigner reminds the
-- assignee of a pending or accepted share.
create or replace function public.send_task_nudge(p_assignment_id uuid) returns void
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_row task_assignments := internal.assignment_for_caller(p_assignment_id, 'assigner');
begin
    if v_row.status not in ('pending', 'accepted') then
        raise exception 'shared task is %', v_row.status using errcode = '55000';
    end if;
    update task_assignments set nudged_at = now() where id = v_row.id;
end
$$;
revoke all on function public.send_task_nudge(uuid) from public;
grant execute on function public.send_task_nudge(uuid) to quillora_user;
