-- Feedback: bug reports with their follow-up threads, and the question wall
-- (questions answered by the maker). Users file and read only their own
-- reports and threads; the maker's replies are written by the maker's tools
-- as the schema owner.

create table public.bug_reports (
    id uuid primary key default gen_random_uuid(),
    reporter_id uuid not null references auth.users(id) on delete cascade,
    category text not null default 'other' check (category in ('crash', 'feature', 'data', 'other')),
    title text check (char_length(title) <= 120),
    description text not null check (char_length(description) between 1 and 2000),
    app_version text check (char_length(app_version) <= 64),
    platform text check (char_length(platform) <= 32),
    platform_version text check (char_length(platform_version) <= 256),
    status text not null default 'pending' check (char_length(status) <= 32),
    reply text,
    replied_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index bug_reports_reporter on public.bug_reports (reporter_id, created_at desc);
call internal.guard_table('public.bug_reports', 'reporter_id');
grant select, insert (id, reporter_id, category, title, description, app_version, platform, platform_version)
    on public.bug_reports to quillora_user;

create table public.bug_report_followups (
    id uuid primary key default gen_random_uuid(),
    report_id uuid not null references public.bug_reports(id) on delete cascade,
    sender_id uuid references auth.users(id) on delete set null,
    sender_role text not null check (sender_role in ('user', 'maker')),
    message text not null check (char_length(message) between 1 and 2000),
    created_at timestamptz not null default now()
);
create index bug_report_followups_report on public.bug_report_followups (report_id, created_at);
-- A thread belongs to its report's reporter; the user writes only as
-- "user", as themselves.
call internal.guard_table('public.bug_report_followups', null);
create policy reporter_reads on public.bug_report_followups for select to quillora_user
    using (exists (select 1 from public.bug_reports r
                   where r.id = report_id and r.reporter_id = (select auth.uid())));
create policy reporter_writes on public.bug_report_followups for insert to quillora_user
    with check (sender_id = (select auth.uid()) and sender_role = 'user'
                and exists (select 1 from public.bug_reports r
                            where r.id = report_id and r.reporter_id = (select auth.uid())));
grant select, insert (report_id, sender_id, sender_role, message)
    on public.bug_report_followups to quillora_user;

create table internal.question_wall (
    id uuid primary key default gen_random_uuid(),
    user_id uuid references auth.users(id) on delete cascade,
    title text not null default '' check (char_length(title) <= 200),
    description text not null default '' check (char_length(description) <= 4000),
    category text not null default 'other' check (char_length(category) <= 64),
    status text check (char_length(status) <= 32),
    reply text not null default '',
    replied_at timestamptz,
    replied_version text check (char_length(replied_version) <= 32),
    reply_seen_at timestamptz,
    created_at timestamptz not null default now()
);
create index question_wall_user on internal.question_wall (user_id);
call internal.guard_table('internal.question_wall', null);

-- list_question_wall {} -> [{id, title, description, category, status, reply,
--   replied_at, replied_version, created_at, mine, reply_seen}]: every
-- answered question, and the caller's own ones whether answered or not.
-- Whether a reply was seen is told only for the caller's own questions.
create or replace function public.list_question_wall() returns jsonb
    language plpgsql stable security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    return coalesce((
        select jsonb_agg(jsonb_build_object(
            'id', q.id, 'title', q.title, 'description', q.description, 'category', q.category,
            'status', q.status, 'reply', q.reply, 'replied_at', q.replied_at,
            'replied_version', q.replied_version, 'created_at', q.created_at,
            'mine', q.user_id is not distinct from v_me,
            'reply_seen', q.user_id is not distinct from v_me and q.reply_seen_at is not null)
            order by coalesce(q.replied_at, q.created_at) desc, q.id)
        from question_wall q
        where btrim(q.reply) <> '' or q.user_id = v_me), '[]'::jsonb);
end
$$;

-- mark_question_reply_seen {p_id} -> nothing. Only for the caller's own question.
create or replace function public.mark_question_reply_seen(p_id uuid) returns void
    language plpgsql security definer
    set search_path = internal, public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    update question_wall set reply_seen_at = coalesce(reply_seen_at, now())
    where id = p_id and user_id = v_me;
    if not found then
        raise exception 'question not found' using errcode = 'P0002';
    end if;
end
$$;

revoke all on function public.list_question_wall() from public;
grant execute on function public.list_question_wall() to quillora_user;
revoke all on function public.mark_question_reply_seen(uuid) from public;
grant execute on function public.mark_question_reply_seen(uuid) to quillora_user;
