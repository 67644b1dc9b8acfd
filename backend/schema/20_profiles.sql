-- One profile per account: the name and picture other users see, and the
-- two personal settings that only procedures change (presence privacy and
-- the gender used by period tracking).

create table public.profiles (
    id uuid primary key references auth.users(id) on delete cascade,
    display_name text check (char_length(display_name) <= 80),
    avatar_url text check (avatar_url is null
        or (char_length(avatar_url) <= 2048 and avatar_url ~* '^https://')),
    presence_hidden boolean not null default false,
    gender text check (gender in ('female', 'male')),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
-- Other users' names reach the caller only through get_related_profiles and
-- search_public_profiles, which answer id and display_name alone.
call internal.guard_table('public.profiles', 'id');
grant select on public.profiles to quillora_user;
grant insert (id, display_name, avatar_url, updated_at) on public.profiles to quillora_user;
grant update (display_name, avatar_url, updated_at) on public.profiles to quillora_user;

-- A new account gets its profile at once, named as it signed up (the name
-- travels in the sign-up metadata, cut to the column's limit).
create or replace function internal.create_profile_for_user() returns trigger
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_name text := nullif(btrim(coalesce(
        to_jsonb(new) -> 'raw_user_meta_data' ->> 'display_name',
        to_jsonb(new) -> 'raw_user_meta_data' ->> 'full_name', '')), '');
begin
    insert into public.profiles (id, display_name)
    values (new.id, left(v_name, 80))
    on conflict (id) do nothing;
    return new;
end
$$;
revoke all on function internal.create_profile_for_user() from public;

create trigger create_profile after insert on auth.users
    for each row execute function internal.create_profile_for_user();

create or replace function internal.display_name_of(p_user uuid) returns text
    language sql stable security definer
    set search_path = public, pg_temp
as $$
    select coalesce((select p.display_name from public.profiles p where p.id = p_user), '')
$$;
revoke all on function internal.display_name_of(uuid) from public;

-- set_presence_hidden {p_hidden} -> the stored state (boolean).
create or replace function public.set_presence_hidden(p_hidden boolean) returns boolean
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_hidden boolean;
begin
    if p_hidden is null then
        raise exception 'p_hidden must be true or false' using errcode = '22023';
    end if;
    insert into profiles (id, presence_hidden) values (v_me, p_hidden)
    on conflict (id) do update set presence_hidden = excluded.presence_hidden, updated_at = now()
    returning presence_hidden into v_hidden;
    return v_hidden;
end
$$;
revoke all on function public.set_presence_hidden(boolean) from public;
grant execute on function public.set_presence_hidden(boolean) to quillora_user;

-- set_my_gender {p_gender: "female" | "male" | null} -> the stored value.
create or replace function public.set_my_gender(p_gender text) returns text
    language plpgsql security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_gender text;
begin
    if p_gender is not null and p_gender not in ('female', 'male') then
        raise exception 'p_gender must be "female", "male" or null' using errcode = '22023';
    end if;
    insert into profiles (id, gender) values (v_me, p_gender)
    on conflict (id) do update set gender = excluded.gender, updated_at = now()
    returning gender into v_gender;
    return v_gender;
end
$$;
revoke all on function public.set_my_gender(text) from public;
grant execute on function public.set_my_gender(text) to quillora_user;
