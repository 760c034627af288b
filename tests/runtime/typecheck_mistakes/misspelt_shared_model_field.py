from generated.catalog.models.get_product_response import CatalogGetProductResponse


def price_cents(product: CatalogGetProductResponse) -> int:
    cents: int = product.price.amount_cents  # expect: attr-defined
    return cents
