-- Each refresh token after the first of a session names the token it was
-- exchanged for, so that a retried exchange whose answer was lost can be
-- answered again with the same token instead of being taken for a theft.
alter table auth.refresh_tokens add column if not exists parent_hash text;
create index if not exists refresh_tokens_parent on auth.refresh_tokens (parent_hash);
